// korvex --check: a read-only check of an installation, for the sysop to run
// before callers come. It reads what a session would read, by the door's own
// readers and rules, and writes nothing to any file of the board or the door:
// board files are opened for reading only, and the directories the door
// writes to are tried with a scratch file that is removed at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class CheckStatus { Ok, Warning, Failed };

// One line of the report: what was checked, the file it read (as
// configured and as mapped to the host), what it found and, for a warning
// or a failure, what to do.
struct CheckLine {
  CheckStatus status = CheckStatus::Ok;
  std::string subject;
  std::string file;
  std::string result;
  std::string remedy;
};

struct InstallationCheck {
  std::string homeDir;     // the door's home directory, ending in "/"
  std::string configFile;  // as the door's command line names it
  std::string searchPath;  // the PATH the door's children get
  // The two-process lock probe: "" when locks work on the file's file
  // system, else what failed. Tests put a failing probe in its place.
  std::function<std::string(const std::string& hostPath)> probeLocks;
};

struct InstallationReport {
  std::vector<CheckLine> lines;
  int Count(CheckStatus status) const;
};

// Runs every check; never throws for what it finds on the board.
InstallationReport CheckInstallation(const InstallationCheck& check);

// "ok   ", "warn ", "FAIL " + subject + ": " + file + ": " + result, and
// " -- to fix: " + remedy when there is one. Control bytes of board texts
// are shown as "?".
std::string FormatCheckLine(const CheckLine& line);

// korvex --check in the current directory (the door's home): the report
// on `fd`, one line per check and a summary; returns 0 only when no check
// failed.
int RunInstallationCheck(const std::string& commandLine, int fd = 1);

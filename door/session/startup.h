// Start-up: defaults, home directory, catalogue, command line, configuration.
#pragma once

#include <string>

struct Door;

// What the door's command line asks for.
struct CommandLineRequest {
  std::string configFile;  // "KORVEX.CFG" when none is named
  bool local = false;      // the word LOCAL occurred
};

// Reads the command line: "LOCAL" anywhere makes the session local; at the
// start it drops the whole line, elsewhere the five letters are cut out.
CommandLineRequest ParseCommandLine(const std::string& commandLine);

// Start-up up to the session set-up (ends the program on a bad
// configuration).
void StartUp(Door& door, const std::string& commandLine);

// The whole run: start-up, session set-up, then `commandLoop` (the door's
// prompt, which only returns through an ending); returns the exit code.
// Every run-time error that escapes ends through the fatal-error handler.
// The ending's line for the sysop is kept in door.exitDiagnostic.
int RunDoor(Door& door, const std::string& commandLine, void (*commandLoop)(Door&) = nullptr);

// A line for the sysop that does not end the run ("korvex: " + text on
// standard error): written at once when standard error is a file or a pipe,
// kept for ReportEndingToSysop when it is a terminal (the door's screen is
// drawn there), and dropped when it is the caller's line.
void NoteForSysop(Door& door, const std::string& text);

// Writes the notes kept for the end of the run, then the ending's line for
// the sysop ("korvex: " + exitDiagnostic) to
// `fd`, standard error, once the console is restored. Nothing when the
// ending had none, or when `fd` is the caller's line (a host may hand the
// door its caller as its standard streams): no local path reaches a caller.
void ReportEndingToSysop(const Door& door, int fd = 2);

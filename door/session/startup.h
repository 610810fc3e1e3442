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

// Writes the ending's line for the sysop ("korvex: " + exitDiagnostic) to
// `fd`, standard error, once the console is restored. Nothing when the
// ending had none, or when `fd` is the caller's line (a host may hand the
// door its caller as its standard streams): no local path reaches a caller.
void ReportEndingToSysop(const Door& door, int fd = 2);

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
int RunDoor(Door& door, const std::string& commandLine, void (*commandLoop)(Door&) = nullptr);

// Start-up: defaults, home directory, catalogue, command line, configuration.
#pragma once

#include <string>

struct Door;

// The start-up steps up to the session set-up (ends the program on a bad
// configuration).
void StartUp(Door& door, const std::string& commandLine);

// The whole run: start-up, session set-up, main loop; returns the exit code.
int RunDoor(Door& door, const std::string& commandLine);

// Running an outside program (the archivers, the transfer batch files) from
// the door.
#pragma once

#include <string>

struct Door;

// Runs a command line through the command interpreter and waits for it; an
// empty line runs nothing and fails. Afterwards the caller's line gets its
// settings back and loses what the child left on it (a hang-up meanwhile is
// noticed), and the local screen is cleared and redrawn with the cursor at
// the top. Returns the child's return code (`ChildReturnCode`). A program
// that fails is noted for the sysop: the command line run, its exit status
// or signal, and `failureDetail` (what the caller knows is missing).
int RunExternalProgram(Door& door, const std::string& commandLine,
                       const std::string& failureDetail = {});

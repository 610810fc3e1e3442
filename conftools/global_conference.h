// The one pass of KXADD and KXDEL over every record of KORVEX.USR.
#pragma once

#include <ostream>
#include <string>

#include "userfile/user_settings.h"

namespace conftools {

// Runs the tool on KORVEX.USR in `directory` (the current directory when
// empty); `commandTail` is the command line after the program name. Writes
// its lines, each ended by CR LF, to `out`; `clearScreen` starts with the
// terminal's clear-screen sequence. The pass is made on a copy that replaces
// the file at the end, so a pass that fails or is cut off changes no user.
// Returns the exit code: 1 when the pass could not be made (the file held
// by a door the whole time, or the copy not written), else 0.
int RunGlobalConference(userfile::ListOperation operation, const std::string& commandTail,
                        std::ostream& out, bool clearScreen = false,
                        const std::string& directory = "");

}  // namespace conftools

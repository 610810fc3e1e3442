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
// Returns the exit code: 0, or 1 when the file holds no users or is damaged
// (which also gets one line naming the file's full path on `errors`, when
// given), is held by a door the whole time, or the copy is not written.
int RunGlobalConference(userfile::ListOperation operation, const std::string& commandTail,
                        std::ostream& out, bool clearScreen = false,
                        const std::string& directory = "", std::ostream* errors = nullptr);

}  // namespace conftools

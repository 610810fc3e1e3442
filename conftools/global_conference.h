// The one pass of KXADD and KXDEL over every record of KORVEX.USR.
#pragma once

#include <string>

#include "userfile/user_settings.h"

namespace conftools {

// Runs the tool on KORVEX.USR in the current directory; `commandTail` is
// the command line after the program name. Writes its lines to stdout.
int RunGlobalConference(userfile::ListOperation operation, const std::string& commandTail);

}  // namespace conftools

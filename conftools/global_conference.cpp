// Placeholder body; replaced by the real pass.
#include "conftools/global_conference.h"

namespace conftools {
int RunGlobalConference(userfile::ListOperation, const std::string&) { return 0; }
}  // namespace conftools

// Placeholder bodies; replaced by the real operations.
#include "door/session/fatal.h"
#include "door/session/door.h"

void FatalErrorEnding(Door&, int, std::string_view, bool) { throw DoorExit{1}; }
void RunWithRetry(Door&, const std::function<void()>& statement, std::string_view, bool) { statement(); }
platform::DosFile OpenShared(Door&, std::string_view path, platform::Access access, platform::Sharing sharing, bool create) { return platform::DosFile::Open(path, access, sharing, create); }

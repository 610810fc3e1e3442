// Placeholder bodies; replaced by the real operations.
#include "door/session/startup.h"
#include "door/session/door.h"

void StartUp(Door&, const std::string&) {}
int RunDoor(Door&, const std::string&) { return 0; }

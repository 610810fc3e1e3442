// Placeholder bodies; replaced by the real operations.
#include "door/replies/protocol.h"
#include "door/session/door.h"

void LookUpProtocolName(Door&) {}
void SelectProtocol(Door&) {}

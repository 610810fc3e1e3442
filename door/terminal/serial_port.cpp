// Placeholder bodies; replaced by the real operations.
#include "door/terminal/serial_port.h"
#include "door/session/door.h"

void OpenPort(Door&, int, int, int, int, int) {}
void ClosePort(Door&) {}
void FlushInput(Door&) {}
bool BytesWaiting(Door&) { return false; }
int ReadByte(Door&) { return -1; }
void SendString(Door&, std::string_view) {}
void SetDtr(Door&, int) {}

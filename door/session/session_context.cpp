// Placeholder bodies; replaced by the real operations.
#include "door/session/session_context.h"
#include "door/session/door.h"

int SpeedClassOf(int) { return 0; }
void ReadPcbSys(Door&, const std::string&) {}
void ReadUsersSys(Door&) {}
void WriteUsersSys(Door&) {}
void SaveLastReadTable(Door&) {}
void ReloadLastReadTable(Door&) {}
void SetUpSession(Door&) {}

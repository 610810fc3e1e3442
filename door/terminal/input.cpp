// Placeholder bodies; replaced by the real operations.
#include "door/terminal/input.h"
#include "door/session/door.h"

void InputLine(Door&, std::string& answer, int16_t& length) { answer.clear(); length = -1; }
void WaitForKey(Door&) {}
void HandleEvents(Door&) {}

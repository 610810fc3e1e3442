// Placeholder bodies; replaced by the real operations.
#include "door/terminal/output.h"
#include "door/session/door.h"

void Print(Door&, std::string) {}
void TranslateColourCodes(Door&, std::string&) {}
std::string AnsiColourSequence(int16_t, int16_t) { return {}; }
void ShowStatusLine(Door&) {}
void ClearLocalScreen(Door&) {}

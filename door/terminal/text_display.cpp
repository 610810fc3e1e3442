// Placeholder bodies; replaced by the real operations.
#include "door/terminal/text_display.h"
#include "door/session/door.h"

void ShowTextFile(Door&, const std::string&) {}
void SysopChat(Door&) {}

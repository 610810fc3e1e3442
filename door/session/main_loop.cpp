// Placeholder bodies; replaced by the real operations.
#include "door/session/main_loop.h"
#include "door/session/door.h"

void MainLoop(Door&) {}
void ShowMainMenu(Door&) {}
void ShowTimeLeft(Door&) {}

// Placeholder bodies; replaced by the real operations.
#include "door/session/watchdog.h"
#include "door/session/door.h"

void UpdateTimeLeft(Door&) {}
void TimeUpPath(Door&) {}
void KeyboardTimeoutPath(Door&) {}
void CarrierLossPath(Door&) {}
void AutoLogoffCountdown(Door&) {}
void LogOff(Door&, bool) {}
void QuitToBoard(Door&) {}
void LogLine(Door&, const std::string&) {}

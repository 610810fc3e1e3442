// Time limits, watchdog endings, log-off, return to the board, caller log.
#pragma once

#include <cstdint>
#include <string>

struct Door;

struct WatchdogState {
  int16_t minutesLeft = 0;
  bool ending = false;          // an ending path has begun
  bool carrierHandled = false;  // the carrier-loss path ran
};

void UpdateTimeLeft(Door& door);
void TimeUpPath(Door& door);
void KeyboardTimeoutPath(Door& door);
void CarrierLossPath(Door& door);
void AutoLogoffCountdown(Door& door);
// secondEntry: the countdown's entry, which first prints an empty text.
void LogOff(Door& door, bool secondEntry = false);
void QuitToBoard(Door& door);
void LogLine(Door& door, const std::string& text);

// Time limits, watchdog endings, log-off, return to the board, caller log.
#pragma once

#include <cstdint>
#include <string>

struct Door;

constexpr int CALLER_LOG_WIDTH = 62;

struct WatchdogState {
  int16_t minutesLeft = 0;
  bool ending = false;          // an ending path has begun
  bool carrierHandled = false;  // the carrier-loss path ran
  // A download is under way: the LastReadTable holds pointers advanced past
  // messages the caller has not received, unless the transfer saved them.
  bool downloadUnderWay = false;
  // Midnight accounting: the last whole second of the day the door read and
  // the number of midnights passed since doorStartTime was taken.
  int32_t lastSecond = -1;
  int32_t midnightsPassed = 0;
};

// Whole seconds the caller has spent in the door since doorStartTime,
// counted across midnight (see docs/dev/time-and-endings.md).
int32_t SecondsInDoor(Door& door);
// Minutes the caller used since the BBS logon; below 1 counts as 0.
int16_t MinutesUsed(Door& door);

void UpdateTimeLeft(Door& door);
void TimeUpPath(Door& door);
void KeyboardTimeoutPath(Door& door);
void CarrierLossPath(Door& door);
// Counts down from catalogue entry 111's number. "H" or the end of the count
// logs off; Enter returns, and the caller goes straight back to the prompt.
void AutoLogoffCountdown(Door& door);
// secondEntry: the countdown's entry, which first prints an empty text.
void LogOff(Door& door, bool secondEntry = false);
void QuitToBoard(Door& door);
void LogLine(Door& door, const std::string& text);

// Helpers of the option and conference dialogues.
#include "door/dialogues/dialogue_input.h"

#include <algorithm>
#include <cmath>

#include "door/session/board_data.h"
#include "door/session/door.h"
#include "door/session/terminal_io.h"
#include "door/session/watchdog.h"
#include "door/settings/door_config.h"

// Puts questions to the caller, turns typed answers into bounded numbers and guards access to the
// conference bytes. A false from Ask means the time-out ending has already run, so callers must
// unwind without asking anything more. The byte helpers ignore numbers outside the map, and
// HighestSelectable gives loops their upper bound.
bool Ask(Door& door, std::string& answer, int16_t length) {
  InputLine(door, answer, length);
  if (length != -1) return true;
  KeyboardTimeoutPath(door);
  return false;
}

bool StackedInputWaiting(const Door& door) {
  return door.terminal.commandStack.find_first_not_of(' ') != std::string::npos;
}

int32_t WholeValue(std::string_view answer) {
  double value = std::nearbyint(NumericValue(answer));
  // Both tests are negated so that a NaN, which fails every comparison, returns here and never
  // reaches the cast, undefined for values outside the range.
  if (!(value > INT32_MIN)) return INT32_MIN;
  if (!(value < INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

uint8_t ConferenceByte(const Door& door, int conference) {
  const std::vector<uint8_t>& map = door.user.conferenceMap;
  if (conference < 0 || size_t(conference) >= map.size()) return 0;
  return map[size_t(conference)];
}

void SetConferenceByte(Door& door, int conference, uint8_t value) {
  std::vector<uint8_t>& map = door.user.conferenceMap;
  if (conference < 0 || size_t(conference) >= map.size()) return;
  map[size_t(conference)] = value;
}

// The map size becomes an int before 1 is taken off, so an empty map gives -1 and a loop from 0
// does not run.
int HighestSelectable(const Door& door) {
  return std::min<int>(HighestConference(door.user.maxConference, door.session.areaCount),
                       int(door.user.conferenceMap.size()) - 1);
}

BaseNumbers ReadBaseNumbers(Door& door) {
  BaseNumbers numbers;
  if (!OpenMessageBase(door, false)) return numbers;
  numbers = {door.base.highMessage, door.base.lowMessage, true};
  CloseMessageBase(door.base);
  return numbers;
}

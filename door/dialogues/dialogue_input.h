// What the two settings dialogues share: asking the caller, the typed-ahead
// test, numbers typed by the caller and the caller's conference bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct Door;

// InputLine with the given length; on a keyboard time-out runs the
// time-out ending and returns false (the dialogue then returns at once).
bool Ask(Door& door, std::string& answer, int16_t length);

// True when words typed ahead wait in the commandStack.
bool StackedInputWaiting(const Door& door);

// The decimal value of a caller's answer as a signed 32-bit number: rounded
// to the nearest whole number and held at the ends of the 32-bit range, so
// that no answer (30 digits included) overflows.
int32_t WholeValue(std::string_view answer);

// The conference's byte of the ConferenceByteMap; 0 for a number the map
// does not hold.
uint8_t ConferenceByte(const Door& door, int conference);
void SetConferenceByte(Door& door, int conference, uint8_t value);

// The highest conference number the dialogues handle: maxConference, within
// the USERS.SYS areas, the last-read table and the byte map.
int HighestSelectable(const Door& door);

// The high and low message numbers of CurrentConference's base. `read` is
// false, with both 0, when the base cannot be read: the dialogues then keep
// the pointers they have rather than judge them against a base they cannot
// see.
struct BaseNumbers {
  int32_t high = 0;
  int32_t low = 0;
  bool read = false;
};
BaseNumbers ReadBaseNumbers(Door& door);

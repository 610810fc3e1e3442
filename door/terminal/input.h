// Line input, key waits, and the safe points where events are handled.
#pragma once

#include <cstdint>
#include <string>

struct Door;

constexpr int16_t SINGLE_KEY_NO_ECHO = 1000;

// Reads an answer; `length` in is the limit, out the answer's length or -1
// on time-out.
void InputLine(Door& door, std::string& answer, int16_t& length);
void WaitForKey(Door& door);
// A safe point: runs the carrier-loss path or the sysop chat when their
// events have been raised.
void HandleEvents(Door& door);
// Blocks until the local keyboard or the caller's line has something to
// read, or `seconds` have passed (a bounded wait: loops that poll for keys
// call it instead of spinning).
void WaitForInput(Door& door, double seconds);

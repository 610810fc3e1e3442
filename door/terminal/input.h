// Line input, key waits, and the safe points where events are reported.
#pragma once

#include <cstdint>
#include <string>

#include "door/terminal/terminal_state.h"

constexpr int16_t SINGLE_KEY_NO_ECHO = 1000;

// Reads an answer; `length` in is the limit, out the answer's length or -1
// on time-out. A file or line error is thrown as DosError.
void InputLine(const TerminalLine& line, std::string& answer, int16_t& length);
// Shows `prompt` and waits for a key of either side (or a carrier gone).
void WaitForKey(const TerminalLine& line, const std::string& prompt);
// A safe point: reports a lost carrier (remote session) and an F10 key to
// the line's events. A chat held for F10 counts in chatsRun; F10 pressed
// again during it belongs to it.
void HandleEvents(const TerminalLine& line);
// Blocks until the local keyboard or the caller's line has something to
// read, or `seconds` have passed (a bounded wait: loops that poll for keys
// call it instead of spinning).
void WaitForInput(const TerminalLine& line, double seconds);

// Print and the colour codes: the only output operation of the door.
#pragma once

#include <cstdint>
#include <string>

#include "door/terminal/terminal_state.h"

void Print(const TerminalLine& line, std::string text);
// Print for text the caller typed (the chat): the same on the caller's line,
// but control bytes show on the local screen in caret notation ("^[").
void PrintCallerText(const TerminalLine& line, std::string text);
// What Print writes to the local screen and the caller's line within the
// scope of this object goes out at its end, in one write to each.
class GatheredOutput {
 public:
  explicit GatheredOutput(TerminalState& terminal);
  ~GatheredOutput();
  GatheredOutput(const GatheredOutput&) = delete;
  GatheredOutput& operator=(const GatheredOutput&) = delete;

 private:
  TerminalState& terminal_;
};

// Colour codes "@Xbf" to ANSI sequences (with `ansi`) or removed; a text
// starting with "|" is translated even when colour codes are off, and loses
// the "|".
void TranslateColourCodes(std::string& text, bool colourCodes, bool ansi);
std::string AnsiColourSequence(int16_t foreground, int16_t background);
void ShowStatusLine(TerminalState& terminal);
// Clears the local screen, resets lineCounter and redraws the status area.
void ClearLocalScreen(TerminalState& terminal);

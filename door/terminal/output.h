// Print and the colour codes: the only output operation of the door.
#pragma once

#include <cstdint>
#include <string>

struct Door;

void Print(Door& door, std::string text);
// Print for text the caller typed (the chat): the same on the caller's line,
// but control bytes show on the local screen in caret notation ("^[").
void PrintCallerText(Door& door, std::string text);
void TranslateColourCodes(Door& door, std::string& text);
std::string AnsiColourSequence(int16_t foreground, int16_t background);
void ShowStatusLine(Door& door);
// Clears the local screen, resets lineCounter and redraws the status area.
void ClearLocalScreen(Door& door);

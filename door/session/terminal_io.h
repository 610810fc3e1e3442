// The terminal's operations on the door's records, the sysop text files and
// the sysop chat. TerminalLineOf lends the terminal what it needs of the
// session for one operation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "door/terminal/serial_port.h"
#include "door/terminal/terminal_state.h"
#include "door/terminal/text_display.h"

struct Door;

TerminalLine TerminalLineOf(Door& door);

void Print(Door& door, std::string text);
void PrintCallerText(Door& door, std::string text);
// Colour codes "@Xbf" translated as COLORIZE and the caller's graphics want.
void TranslateColourCodes(Door& door, std::string& text);

// Reads an answer; `length` in is the limit, out the answer's length or -1
// on time-out. A file error while reading ends the session ("during input").
void InputLine(Door& door, std::string& answer, int16_t& length);
// Catalogue entry 114 and a wait for any key.
void WaitForKey(Door& door);
// A safe point: runs the carrier-loss path or the sysop chat when their
// events have been raised.
void HandleEvents(Door& door);
void WaitForInput(Door& door, double seconds);
void SysopChat(Door& door);

// The lines of a sysop text file, split as platform::SplitTextLines does;
// in multinode mode the file is opened shared under the open-retry guard.
std::vector<std::string> ReadDoorTextLines(Door& door, const std::string& path);
// Shows a sysop text file with a pause each page (none for the goodbye
// file); a missing file is a warning on screen and in the caller log.
void ShowTextFile(Door& door, const std::string& path);

// The sysop chat.
#pragma once

#include <string>

#include "door/terminal/terminal_state.h"

// The chat between the sysop (local keys, Escape ends it) and the caller;
// `closing` is printed when the sysop ends it. It ends without that text
// when nobody types for three minutes (less near the end of the time).
void SysopChat(const TerminalLine& line, const std::string& closing);

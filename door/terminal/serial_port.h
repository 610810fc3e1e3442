// The serial operations the door uses on the caller's line.
#pragma once

#include <string_view>

#include "door/terminal/terminal_state.h"

// The line keeps the settings the board left, so only the port and the
// handshake kind reach it; port 0 (a local session) opens nothing.
void OpenPort(TerminalState& terminal, int port, int handshake);
void ClosePort(TerminalState& terminal);
void FlushInput(TerminalState& terminal);
bool BytesWaiting(TerminalState& terminal);
int ReadByte(TerminalState& terminal);
// Sends only in a remote session with the port open.
void SendString(TerminalState& terminal, bool remote, std::string_view text);
void SetDtr(TerminalState& terminal, int value);

// The serial operations of the door on the caller's line. A local session
// opens no port; then nothing is sent and nothing is ever waiting.
#include "door/terminal/serial_port.h"

void OpenPort(TerminalState& terminal, int port, int handshake) {
  if (port == 0) return;
  terminal.port.OpenPort(port, handshake);
}

void ClosePort(TerminalState& terminal) {
  if (terminal.port.IsOpen()) terminal.port.ClosePort();
}

void FlushInput(TerminalState& terminal) {
  if (terminal.port.IsOpen()) terminal.port.FlushInput();
}

// A lost carrier sets the port's carrierLost flag (the carrier-loss event);
// the door acts on it at its next safe point (HandleEvents).
bool BytesWaiting(TerminalState& terminal) {
  if (!terminal.port.IsOpen()) return false;
  return terminal.port.BytesWaiting();
}

int ReadByte(TerminalState& terminal) {
  if (!terminal.port.IsOpen()) return -1;
  return terminal.port.ReadByte();
}

void SendString(TerminalState& terminal, bool remote, std::string_view text) {
  if (!remote || !terminal.port.IsOpen()) return;
  terminal.port.SendString(text);
}

void SetDtr(TerminalState& terminal, int value) {
  if (terminal.port.IsOpen()) terminal.port.SetDtr(value != 0);
}

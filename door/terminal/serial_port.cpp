// The serial operations of the door on the caller's line. A local session
// opens no port; then nothing is sent and nothing is ever waiting.
#include "door/terminal/serial_port.h"

#include "door/session/door.h"

// Data bits, parity and speed are always 0: the line keeps the settings the
// board left, so only the port and the handshake kind reach the port.
void OpenPort(Door& door, int port, int /*dataBits*/, int /*parity*/, int /*speed*/,
              int handshake) {
  if (port == 0) return;
  door.terminal.port.OpenPort(port, handshake);
}

void ClosePort(Door& door) {
  if (door.terminal.port.IsOpen()) door.terminal.port.ClosePort();
}

void FlushInput(Door& door) {
  if (door.terminal.port.IsOpen()) door.terminal.port.FlushInput();
}

// A lost carrier sets the port's carrierLost flag (the carrier-loss event);
// the door acts on it at its next safe point (HandleEvents).
bool BytesWaiting(Door& door) {
  if (!door.terminal.port.IsOpen()) return false;
  return door.terminal.port.BytesWaiting();
}

int ReadByte(Door& door) {
  if (!door.terminal.port.IsOpen()) return -1;
  return door.terminal.port.ReadByte();
}

void SendString(Door& door, std::string_view text) {
  if (!door.session.remoteSession || !door.terminal.port.IsOpen()) return;
  door.terminal.port.SendString(text);
}

void SetDtr(Door& door, int value) {
  if (door.terminal.port.IsOpen()) door.terminal.port.SetDtr(value != 0);
}

// The serial operations the door uses on the caller's line.
#pragma once

#include <string_view>

struct Door;

void OpenPort(Door& door, int port, int dataBits, int parity, int speed, int handshake);
void ClosePort(Door& door);
void FlushInput(Door& door);
bool BytesWaiting(Door& door);
int ReadByte(Door& door);
void SendString(Door& door, std::string_view text);
void SetDtr(Door& door, int value);

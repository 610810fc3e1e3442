// The upload command: receiving the caller's reply packet.
#pragma once

struct Door;

// Receives and unpacks the reply packet (or takes a pointer file), checks
// that it belongs to this board and posts its replies; returns to the
// command loop.
void ReceiveReplyPacket(Door& door);

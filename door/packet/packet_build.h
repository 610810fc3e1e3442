// The download command: the packet build and its sending.
#pragma once

struct Door;

// Builds the caller's mail packet and sends it; returns to the command loop
// (or ends the session through the log-off countdown).
void BuildPacket(Door& door);

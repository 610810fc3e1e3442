// The download command: the packet build and its sending.
#pragma once

#include <cstdint>

#include "door/packet/packet_scan.h"

struct Door;

// What one build holds from the start of the scan to the end of sending:
// the scan's packet files and counts, and what the download adds to them.
struct PacketBuild : PacketScan {
  bool logOffAfter = false;  // the caller answered "G"
  int32_t bulletins = 0;
  int32_t newFiles = 0;
};

// Builds the caller's mail packet and sends it; returns to the command loop
// (or ends the session through the log-off countdown).
void BuildPacket(Door& door);

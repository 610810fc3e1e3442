// The pointer file BBSID.PNT of a packet: no header; entry k, for
// conferences 0 to maxConference, is the caller's last-read message number
// of conference k as a signed 32-bit little-endian value at offset 4k.
#pragma once

#include <string>

#include "door/bbsdata/board_config.h"

constexpr int POINTER_ENTRY = 4;

// Writes the entries of conferences 0 to maxConference (at most 500) from
// the table, replacing the file.
void WritePointerFile(const std::string& path, const LastReadTable& table, int maxConference);

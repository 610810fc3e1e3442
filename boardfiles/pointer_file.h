// The pointer file BBSID.PNT of a packet: no header; entry k, for
// conferences 0 to maxConference, is the caller's last-read message number
// of conference k as a signed 32-bit little-endian value at offset 4k.
#pragma once

#include <string>

#include "boardfiles/board_config.h"
#include "platform/files.h"

constexpr int POINTER_ENTRY = 4;

// Writes the entries of conferences 0 to maxConference (at most 500) from
// the table, replacing the file.
void WritePointerFile(const std::string& path, const LastReadTable& table, int maxConference);

// Loads the table from the open pointer file: entry k sets conference k for
// every whole entry the file holds, up to conference 500. Entries beyond the
// table and a trailing piece of fewer than 4 bytes are ignored; only the
// bytes the table can take are read. Returns the number of entries set.
int ReadPointerFile(platform::DosFile& file, LastReadTable& table);

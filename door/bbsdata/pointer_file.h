// The pointer file BBSID.PNT: the caller's last-read pointers as they went
// out in a packet, and as the caller may upload them again.
//
// Entry k (conference k) at byte offset 4k: signed 32-bit little-endian
// last-read message number. No header.
#pragma once

#include <cstdint>

#include "door/bbsdata/board_config.h"
#include "platform/files.h"

constexpr int POINTER_ENTRY_BYTES = 4;

// Loads the table from the open pointer file: entry k sets conference k for
// every whole entry the file holds, up to conference 500. Entries beyond the
// table and a trailing piece of fewer than 4 bytes are ignored; only the
// bytes the table can take are read. Returns the number of entries set.
int ReadPointerFile(platform::DosFile& file, LastReadTable& table);

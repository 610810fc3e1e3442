// Reading the pointer file back into the caller's last-read table.
#include "door/bbsdata/pointer_file.h"

#include <algorithm>
#include <vector>

#include "platform/bytes.h"

int ReadPointerFile(platform::DosFile& file, LastReadTable& table) {
  // Never more than the table holds, however long the file claims to be.
  const int64_t wanted =
      std::min<int64_t>(file.Size() / POINTER_ENTRY_BYTES, int64_t(table.size()));
  std::vector<uint8_t> bytes(size_t(wanted) * POINTER_ENTRY_BYTES);
  const size_t got = bytes.empty() ? 0 : file.ReadAt(0, bytes.data(), bytes.size());
  const int entries = int(got / POINTER_ENTRY_BYTES);
  for (int k = 0; k < entries; ++k)
    table[size_t(k)] = platform::GetS32(&bytes[size_t(k) * POINTER_ENTRY_BYTES]);
  return entries;
}

// Writing the pointer file of a packet.
#include "door/bbsdata/pointer_file.h"

#include <algorithm>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"

// Builds one four-byte entry per conference in memory, then writes them in one call; a
// maxConference of 2 gives 12 bytes, a negative one no entries.
void WritePointerFile(const std::string& path, const LastReadTable& table, int maxConference) {
  int last = std::min(maxConference, MAX_CONFERENCE_NUMBER);
  std::vector<uint8_t> bytes(size_t(std::max(last + 1, 0)) * POINTER_ENTRY);
  for (int k = 0; k <= last; ++k) platform::PutS32(&bytes[size_t(k) * POINTER_ENTRY], table[k]);
  platform::DosFile file =
      platform::DosFile::Open(path, platform::Access::Write, platform::Sharing::Compatible, true);
  // Without this, a longer earlier file would keep its old tail.
  file.Truncate(0);
  file.WriteAt(0, bytes.data(), bytes.size());
}

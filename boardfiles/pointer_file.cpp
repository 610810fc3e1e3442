// Writing the pointer file of a packet.
#include "boardfiles/pointer_file.h"

#include <algorithm>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"

void WritePointerFile(const std::string& path, const LastReadTable& table, int maxConference) {
  int last = std::min(maxConference, MAX_CONFERENCE_NUMBER);
  std::vector<uint8_t> bytes(size_t(std::max(last + 1, 0)) * POINTER_ENTRY);
  for (int k = 0; k <= last; ++k)
    platform::PutS32(&bytes[size_t(k) * POINTER_ENTRY], table[size_t(k)]);
  // A file of the node's own work directory: made with no search of it, and
  // cut only when one was left there.
  platform::DosFile file = platform::DosFile::CreateInOwnDirectory(path, platform::Access::Write,
                                                                   platform::Sharing::Compatible);
  if (file.Size() != 0) file.Truncate(0);
  file.WriteAt(0, bytes.data(), bytes.size());
}

int ReadPointerFile(platform::DosFile& file, LastReadTable& table) {
  // Never more than the table holds, however long the file claims to be.
  const int64_t wanted = std::min<int64_t>(file.Size() / POINTER_ENTRY, int64_t(table.size()));
  std::vector<uint8_t> bytes(size_t(wanted) * POINTER_ENTRY);
  const size_t got = bytes.empty() ? 0 : file.ReadAt(0, bytes.data(), bytes.size());
  const int entries = int(got / POINTER_ENTRY);
  for (int k = 0; k < entries; ++k)
    table[size_t(k)] = platform::GetS32(&bytes[size_t(k) * POINTER_ENTRY]);
  return entries;
}

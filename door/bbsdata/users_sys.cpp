// USERS.SYS: one reader and one writer, and the last-read table's save and
// reload around a transfer.
#include "door/bbsdata/users_sys.h"

#include <algorithm>

#include "platform/bytes.h"

// Loads the user file's header, record and per-conference tables, and writes back all but the flag
// tables. ReadUsersSys must come first, because areaCount from the header sets the length of the
// last-read table and the place of the flags behind it. Saving and reloading then touch only the
// last-read numbers.
void ReadUsersSys(UsersSys& users, LastReadTable& lastRead) {
  platform::DosFile& file = users.usersSys;
  users.usersHeader.fill(0);
  users.usersRecord.fill(0);
  file.ReadAt(0, users.usersHeader.data(), users.usersHeader.size());
  file.ReadAt(USERSSYS_HEADER_LENGTH, users.usersRecord.data(), users.usersRecord.size());
  users.areaCount = platform::GetU16(&users.usersHeader[USERSHDR_AREA_COUNT]);
  ReloadLastReadTable(users, lastRead);

  size_t count = users.areaCount;
  std::vector<uint8_t> fields(4 * count, 0);
  // Four runs of count bytes follow the last-read numbers. With 10 areas they start 40 bytes past
  // the table's offset, and confBits4 takes bytes 30 to 39; the third run is not kept.
  file.ReadAt(USERSSYS_LASTREAD_OFFSET + 4 * int64_t(count), fields.data(), fields.size());
  auto field = [&](size_t n) { return fields.begin() + std::ptrdiff_t(n * count); };
  users.registeredConfs.assign(field(0), field(1));
  users.lockedOutConfs.assign(field(1), field(2));
  users.confBits4.assign(field(3), fields.end());
}

void WriteUsersSys(UsersSys& users, const LastReadTable& lastRead) {
  users.usersSys.WriteAt(0, users.usersHeader.data(), users.usersHeader.size());
  users.usersSys.WriteAt(USERSSYS_HEADER_LENGTH, users.usersRecord.data(),
                         users.usersRecord.size());
  SaveLastReadTable(users, lastRead);
}

void SaveLastReadTable(UsersSys& users, const LastReadTable& lastRead) {
  size_t inTable = std::min<size_t>(users.areaCount, lastRead.size());
  std::vector<uint8_t> bytes(4 * inTable);
  for (size_t i = 0; i < inTable; ++i) platform::PutS32(&bytes[4 * i], lastRead[i]);
  // Numbers beyond what lastRead can hold go back as they were loaded, so the table keeps its full
  // length.
  bytes.insert(bytes.end(), users.lastReadExtra.begin(), users.lastReadExtra.end());
  users.usersSys.WriteAt(USERSSYS_LASTREAD_OFFSET, bytes.data(), bytes.size());
}

void ReloadLastReadTable(UsersSys& users, LastReadTable& lastRead) {
  size_t count = users.areaCount;
  std::vector<uint8_t> bytes(4 * count, 0);
  users.usersSys.ReadAt(USERSSYS_LASTREAD_OFFSET, bytes.data(), bytes.size());
  size_t inTable = std::min(count, lastRead.size());
  // Conferences from areaCount up become 0 instead of keeping earlier values.
  lastRead.fill(0);
  for (size_t i = 0; i < inTable; ++i) lastRead[i] = platform::GetS32(&bytes[4 * i]);
  users.lastReadExtra.assign(bytes.begin() + std::ptrdiff_t(4 * inTable), bytes.end());
}

ConferenceRights RightsOf(const UsersSys& users) {
  return {users.registeredConfs, users.lockedOutConfs,
          platform::GetS16(&users.usersRecord[USERSREC_SECURITY])};
}

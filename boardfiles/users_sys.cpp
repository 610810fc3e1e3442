// USERS.SYS: one reader and one writer, and the last-read table's save and
// reload around a transfer.
#include "boardfiles/users_sys.h"

#include <algorithm>

#include "platform/bytes.h"

// The pointer carries no length: the caller must supply all 40 bytes.
UsersSysHeader DecodeUsersSysHeader(const uint8_t* bytes) {
  UsersSysHeader h;
  std::copy(bytes, bytes + USERSSYS_HEADER_LENGTH, h.stored.begin());
  h.areaCount = platform::GetU16(bytes + USERSHDR_AREA_COUNT);
  h.updatedFlag = bytes[USERSHDR_UPDATED_FLAG];
  return h;
}

UsersSysHeaderBytes EncodeUsersSysHeader(const UsersSysHeader& h) {
  // The stored bytes come first and the named fields are laid over them, so a change made to
  // `stored` at a named offset is lost.
  UsersSysHeaderBytes bytes = h.stored;
  platform::PutU16(&bytes[USERSHDR_AREA_COUNT], h.areaCount);
  bytes[USERSHDR_UPDATED_FLAG] = h.updatedFlag;
  return bytes;
}

// Needs 218 readable bytes. Text is taken at its full width, past any NUL, so encoding an
// unchanged record gives the same bytes back.
UsersSysRecord DecodeUsersSysRecord(const uint8_t* bytes) {
  using platform::GetField;
  using platform::GetS16;
  UsersSysRecord r;
  std::copy(bytes, bytes + USERSSYS_RECORD_LENGTH, r.stored.begin());
  r.name = GetField(bytes + USERSREC_NAME, USERSREC_NAME_WIDTH);
  r.city = GetField(bytes + USERSREC_CITY, USERSREC_CITY_WIDTH);
  r.dataPhone = GetField(bytes + USERSREC_DATA_PHONE, USERSREC_PHONE_WIDTH);
  r.voicePhone = GetField(bytes + USERSREC_VOICE_PHONE, USERSREC_PHONE_WIDTH);
  r.lastDateOn = platform::GetU16(bytes + USERSREC_LAST_DATE_ON);
  r.lastTimeOn = GetField(bytes + USERSREC_LAST_TIME_ON, USERSREC_TIME_WIDTH);
  r.security = GetS16(bytes + USERSREC_SECURITY);
  r.timesOn = GetS16(bytes + USERSREC_TIMES_ON);
  r.pageLength = bytes[USERSREC_PAGE_LENGTH];
  r.uploadCount = GetS16(bytes + USERSREC_UPLOAD_COUNT);
  r.downloadBytes = platform::GetS32(bytes + USERSREC_DOWNLOAD_BYTES);
  r.minutesToday = GetS16(bytes + USERSREC_MINUTES_TODAY);
  r.expiryDate = platform::GetU16(bytes + USERSREC_EXPIRY_DATE);
  return r;
}

UsersSysRecordBytes EncodeUsersSysRecord(const UsersSysRecord& r) {
  using platform::PutField;
  using platform::PutS16;
  // As with the header, the named fields overwrite their places in the stored bytes, and the gaps
  // between them keep what was read.
  UsersSysRecordBytes out = r.stored;
  uint8_t* bytes = out.data();
  PutField(bytes + USERSREC_NAME, USERSREC_NAME_WIDTH, r.name);
  PutField(bytes + USERSREC_CITY, USERSREC_CITY_WIDTH, r.city);
  PutField(bytes + USERSREC_DATA_PHONE, USERSREC_PHONE_WIDTH, r.dataPhone);
  PutField(bytes + USERSREC_VOICE_PHONE, USERSREC_PHONE_WIDTH, r.voicePhone);
  platform::PutU16(bytes + USERSREC_LAST_DATE_ON, r.lastDateOn);
  PutField(bytes + USERSREC_LAST_TIME_ON, USERSREC_TIME_WIDTH, r.lastTimeOn);
  PutS16(bytes + USERSREC_SECURITY, r.security);
  PutS16(bytes + USERSREC_TIMES_ON, r.timesOn);
  bytes[USERSREC_PAGE_LENGTH] = r.pageLength;
  PutS16(bytes + USERSREC_UPLOAD_COUNT, r.uploadCount);
  platform::PutS32(bytes + USERSREC_DOWNLOAD_BYTES, r.downloadBytes);
  PutS16(bytes + USERSREC_MINUTES_TODAY, r.minutesToday);
  platform::PutU16(bytes + USERSREC_EXPIRY_DATE, r.expiryDate);
  return out;
}

std::string FieldText(std::string_view field) {
  // With no NUL, find gives npos and the whole field is returned; "JOHN DOE\0junk" gives "JOHN
  // DOE".
  return std::string(field.substr(0, field.find('\0')));
}

void ReadUsersSys(UsersSys& users, LastReadTable& lastRead) {
  platform::DosFile& file = users.usersSys;
  // Zeroed first, so what a short file does not supply decodes as zeros.
  UsersSysHeaderBytes header{};
  UsersSysRecordBytes record{};
  file.ReadAt(0, header.data(), header.size());
  file.ReadAt(USERSSYS_HEADER_LENGTH, record.data(), record.size());
  users.usersHeader = DecodeUsersSysHeader(header.data());
  users.usersRecord = DecodeUsersSysRecord(record.data());
  // Must be set before the reload, which sizes its read by it; the offset of the bit fields
  // depends on it too.
  users.areaCount = users.usersHeader.areaCount;
  ReloadLastReadTable(users, lastRead);

  size_t count = users.areaCount;
  std::vector<uint8_t> fields(4 * count, 0);
  // The bit fields start right after the last-read table: with 503 areas at 258 + 2012 = 2270,
  // four fields of 503 bytes each.
  file.ReadAt(USERSSYS_LASTREAD_OFFSET + 4 * int64_t(count), fields.data(), fields.size());
  auto field = [&](size_t n) { return fields.begin() + std::ptrdiff_t(n * count); };
  users.registeredConfs.assign(field(0), field(1));
  users.lockedOutConfs.assign(field(1), field(2));
  // Field 2, the one the door does not use, is skipped.
  users.confBits4.assign(field(3), fields.end());
}

namespace {

// Builds the table as it lies in the file: entries from memory, then the raw bytes kept by the
// last reload. With 503 areas that is 501 entries (2004 bytes) and 8 extra bytes, 2012 in all. The
// length matches only while areaCount is the one the extra bytes were loaded with.
std::vector<uint8_t> LastReadBytes(const UsersSys& users, const LastReadTable& lastRead) {
  size_t inTable = std::min<size_t>(users.areaCount, lastRead.size());
  std::vector<uint8_t> bytes(4 * inTable);
  for (size_t i = 0; i < inTable; ++i) platform::PutS32(&bytes[4 * i], lastRead[i]);
  bytes.insert(bytes.end(), users.lastReadExtra.begin(), users.lastReadExtra.end());
  return bytes;
}

}  // namespace

// The single write in WriteUsersSys depends on this: a gap before the table would shift every
// entry.
static_assert(USERSSYS_HEADER_LENGTH + USERSSYS_RECORD_LENGTH == USERSSYS_LASTREAD_OFFSET);

// The header, the caller's record and the last-read table lie one after the
// other from the start of the file: they go out in one write, put back as
// they were if it fails, so a kill or a full disk never leaves a header of
// one session beside the pointers of another.
void WriteUsersSys(UsersSys& users, const LastReadTable& lastRead) {
  // The header is encoded from usersHeader.areaCount, but the table is sized by users.areaCount;
  // ReadUsersSys makes them equal and they must stay so.
  const UsersSysHeaderBytes header = EncodeUsersSysHeader(users.usersHeader);
  const UsersSysRecordBytes record = EncodeUsersSysRecord(users.usersRecord);
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), record.begin(), record.end());
  const std::vector<uint8_t> table = LastReadBytes(users, lastRead);
  bytes.insert(bytes.end(), table.begin(), table.end());
  // Ends at 258 + 4 x areaCount, just where the bit fields begin.
  users.usersSys.WriteAtOrRestore(0, bytes.data(), bytes.size());
}

// Writes the table alone, so the header and record in the file stay as they are, even if those in
// memory have changed.
void SaveLastReadTable(UsersSys& users, const LastReadTable& lastRead) {
  const std::vector<uint8_t> bytes = LastReadBytes(users, lastRead);
  users.usersSys.WriteAtOrRestore(USERSSYS_LASTREAD_OFFSET, bytes.data(), bytes.size());
}

// Uses the areaCount already in memory and does not read the header again.
void ReloadLastReadTable(UsersSys& users, LastReadTable& lastRead) {
  size_t count = users.areaCount;
  std::vector<uint8_t> bytes(4 * count, 0);
  users.usersSys.ReadAt(USERSSYS_LASTREAD_OFFSET, bytes.data(), bytes.size());
  size_t inTable = std::min(count, lastRead.size());
  // Conferences at or above areaCount end up as 0 instead of keeping earlier values: with 3 areas,
  // only entries 0 to 2 come from the file.
  lastRead.fill(0);
  for (size_t i = 0; i < inTable; ++i) lastRead[i] = platform::GetS32(&bytes[4 * i]);
  // Replaces the earlier extra bytes; empty when areaCount is no more than the table's 501
  // entries.
  users.lastReadExtra.assign(bytes.begin() + std::ptrdiff_t(4 * inTable), bytes.end());
}

ConferenceRights RightsOf(const UsersSys& users) {
  // The order matters: both bit fields have the same type, so swapping them would still compile.
  return {users.registeredConfs, users.lockedOutConfs, users.usersRecord.security};
}

// USERS.SYS, the board's copy of the caller's user record for the door: the
// header and record bytes as read, the last-read table and the conference
// bit fields. Held open from the session's set-up to its end.
//
// Layout (little-endian):
//   0    40 bytes  header: 8 areaCount u16, 39 updatedFlag byte
//   40   218 bytes record (offsets USERSREC_*)
//   258  4 x areaCount  LastReadTable, signed 32-bit each
//   258 + 4 x areaCount  four bit fields of areaCount bytes: registered,
//        locked out, one the door does not use, confBits4
// A file shorter than areaCount implies reads as zeros beyond its end.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "door/bbsdata/board_config.h"
#include "platform/files.h"

constexpr int USERSSYS_HEADER_LENGTH = 40;
constexpr int USERSSYS_RECORD_LENGTH = 218;
constexpr int USERSSYS_LASTREAD_OFFSET = 258;

// Header offsets.
constexpr int USERSHDR_AREA_COUNT = 8;     // unsigned 16-bit
constexpr int USERSHDR_UPDATED_FLAG = 39;  // byte

// Record offsets (within the 218-byte record).
constexpr int USERSREC_NAME = 0;              // 26 bytes, NUL-terminated
constexpr int USERSREC_CITY = 26;             // 25 bytes, NUL-terminated
constexpr int USERSREC_DATA_PHONE = 64;       // 14 bytes, NUL-terminated
constexpr int USERSREC_VOICE_PHONE = 78;      // 14 bytes, NUL-terminated
constexpr int USERSREC_LAST_DATE_ON = 92;     // DayNumber, 16-bit
constexpr int USERSREC_LAST_TIME_ON = 94;     // 6 bytes, "HH:MM" blank padded
constexpr int USERSREC_SECURITY = 105;        // signed 16-bit
constexpr int USERSREC_TIMES_ON = 107;        // signed 16-bit
constexpr int USERSREC_PAGE_LENGTH = 109;     // byte
constexpr int USERSREC_UPLOAD_COUNT = 110;    // signed 16-bit
constexpr int USERSREC_DOWNLOAD_BYTES = 114;  // signed 32-bit
constexpr int USERSREC_MINUTES_TODAY = 180;   // signed 16-bit
constexpr int USERSREC_EXPIRY_DATE = 182;     // DayNumber, 16-bit

struct UsersSys {
  platform::DosFile usersSys;
  std::array<uint8_t, USERSSYS_HEADER_LENGTH> usersHeader{};
  std::array<uint8_t, USERSSYS_RECORD_LENGTH> usersRecord{};
  uint16_t areaCount = 0;
  std::vector<uint8_t> registeredConfs;
  std::vector<uint8_t> lockedOutConfs;
  std::vector<uint8_t> confBits4;
  // LastReadTable entries of conferences above 500, kept as raw bytes and
  // written back unchanged.
  std::vector<uint8_t> lastReadExtra;
};

// Reads the open file: header, record, last-read table, bit fields.
void ReadUsersSys(UsersSys& users, LastReadTable& lastRead);
// Writes header, record and last-read table back; the bit fields are never
// written.
void WriteUsersSys(UsersSys& users, const LastReadTable& lastRead);
void SaveLastReadTable(UsersSys& users, const LastReadTable& lastRead);
void ReloadLastReadTable(UsersSys& users, LastReadTable& lastRead);
// What the bit fields and the security level say of the caller's rights.
ConferenceRights RightsOf(const UsersSys& users);

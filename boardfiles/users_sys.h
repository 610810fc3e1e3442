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
#include <string>
#include <string_view>
#include <vector>

#include "boardfiles/board_config.h"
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

constexpr int USERSREC_NAME_WIDTH = 26;
constexpr int USERSREC_CITY_WIDTH = 25;
constexpr int USERSREC_PHONE_WIDTH = 14;
constexpr int USERSREC_TIME_WIDTH = 6;

using UsersSysHeaderBytes = std::array<uint8_t, USERSSYS_HEADER_LENGTH>;
using UsersSysRecordBytes = std::array<uint8_t, USERSSYS_RECORD_LENGTH>;

// The 40-byte header. `stored` keeps the bytes as read, so the bytes the
// door has no name for are written back as they were.
struct UsersSysHeader {
  uint16_t areaCount = 0;
  uint8_t updatedFlag = 0;
  UsersSysHeaderBytes stored{};
};

// The 218-byte user record. Text fields hold their whole stored width (a
// shorter text is blank padded when written); FieldText gives the text of a
// NUL-terminated one. `stored` keeps the bytes as read, so the bytes the
// door has no name for are written back as they were.
struct UsersSysRecord {
  std::string name = std::string(USERSREC_NAME_WIDTH, '\0');
  std::string city = std::string(USERSREC_CITY_WIDTH, '\0');
  std::string dataPhone = std::string(USERSREC_PHONE_WIDTH, '\0');
  std::string voicePhone = std::string(USERSREC_PHONE_WIDTH, '\0');
  uint16_t lastDateOn = 0;  // DayNumber
  std::string lastTimeOn = std::string(USERSREC_TIME_WIDTH, '\0');
  int16_t security = 0;
  int16_t timesOn = 0;
  uint8_t pageLength = 0;
  int16_t uploadCount = 0;
  int32_t downloadBytes = 0;
  int16_t minutesToday = 0;
  uint16_t expiryDate = 0;  // DayNumber
  UsersSysRecordBytes stored{};
};

UsersSysHeader DecodeUsersSysHeader(const uint8_t* bytes);
UsersSysHeaderBytes EncodeUsersSysHeader(const UsersSysHeader& header);
UsersSysRecord DecodeUsersSysRecord(const uint8_t* bytes);
UsersSysRecordBytes EncodeUsersSysRecord(const UsersSysRecord& record);
// The text of a NUL-terminated field: its bytes up to the first NUL.
std::string FieldText(std::string_view field);

struct UsersSys {
  platform::DosFile usersSys;
  UsersSysHeader usersHeader;
  UsersSysRecord usersRecord;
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

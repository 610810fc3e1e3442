// What the BBS door files say about the call and the caller.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

struct Door;

constexpr int PCBSYS_LENGTH = 144;
constexpr int USERSSYS_HEADER_LENGTH = 40;
constexpr int USERSSYS_RECORD_LENGTH = 218;
constexpr int USERSSYS_LASTREAD_OFFSET = 258;

// PCBOARD.SYS offsets (from 0).
constexpr int PCBSYS_ERROR_CORRECTED = 9;      // 2 bytes, "-1" when error-corrected
constexpr int PCBSYS_GRAPHICS = 11;            // "Y": ANSI graphics
constexpr int PCBSYS_CONNECT_SPEED = 18;       // 5 bytes, "Local" or digits
constexpr int PCBSYS_USER_RECORD = 23;         // signed 16-bit
constexpr int PCBSYS_FIRST_NAME = 25;          // 15 bytes, blank padded
constexpr int PCBSYS_LOGON_MINUTE = 52;        // signed 16-bit
constexpr int PCBSYS_TIME_USED = 54;           // signed 16-bit
constexpr int PCBSYS_TIME_ALLOWED = 61;        // signed 16-bit
constexpr int PCBSYS_DOWNLOAD_ALLOWANCE = 63;  // signed 16-bit
constexpr int PCBSYS_CURRENT_CONFERENCE = 65;  // byte
constexpr int PCBSYS_FULL_NAME = 84;           // 25 bytes
constexpr int PCBSYS_MINUTES_REMAINING = 109;  // signed 16-bit
constexpr int PCBSYS_NODE_NUMBER = 111;        // byte
constexpr int PCBSYS_COM_PORT = 125;           // digit character

// USERS.SYS header offsets.
constexpr int USERSHDR_AREA_COUNT = 8;     // unsigned 16-bit
constexpr int USERSHDR_UPDATED_FLAG = 39;  // byte

// UsersSysRecord offsets (within the 218-byte record).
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

struct SessionContext {
  // PCBOARD.SYS as read at start-up (or the local values), all 144 bytes.
  std::array<uint8_t, PCBSYS_LENGTH> pcbSys{};

  std::string callerName;         // 25 characters, blank padded
  std::string firstName;          // 15 characters, blank padded
  std::string connectSpeedField;  // 5 characters: "Local" or digits
  std::string errorCorrected;     // 2 characters: "-1" when error-corrected
  int16_t userRecordNumber = 0;
  int16_t logonMinute = 0;
  int16_t minutesRemaining = 0;
  uint8_t nodeNumber = 0;
  char comPort = '0';

  bool localSession = false;
  bool remoteSession = false;
  bool commandLineLocal = false;
  bool ansiGraphics = false;
  bool usersSysChanged = false;

  // Bits per second; 0 in a local session. 32-bit: the five-digit field
  // holds speeds up to 99999 (38400, 57600) that 16 bits cannot.
  int32_t connectSpeed = 0;
  int speedClass = 3;  // SpeedClass row
  int16_t perConferenceLimit = 0;
  int16_t perPacketLimit = 0;
  int16_t doorStartMinute = 0;
  int32_t doorStartTime = 0;
  std::string lastOnYymmdd;

  // USERS.SYS, open from set-up to exit.
  platform::DosFile usersSys;
  std::array<uint8_t, USERSSYS_HEADER_LENGTH> usersHeader{};
  std::array<uint8_t, USERSSYS_RECORD_LENGTH> usersRecord{};
  uint16_t areaCount = 0;
  std::vector<uint8_t> registeredConfs;
  std::vector<uint8_t> lockedOutConfs;
  std::vector<uint8_t> thirdConfs;
  std::vector<uint8_t> confBits4;
  // LastReadTable entries of conferences above 500, kept as raw bytes and
  // written back unchanged.
  std::vector<uint8_t> lastReadExtra;
};

// Speed class (SpeedClass row) of a connect speed in bits per second.
int SpeedClassOf(int connectSpeed);

void ReadPcbSys(Door& door, const std::string& path);
void ReadUsersSys(Door& door);
void WriteUsersSys(Door& door);
void SaveLastReadTable(Door& door);
void ReloadLastReadTable(Door& door);
// Catalogue entry 142 as the opening screen shows it: trailing blanks
// removed, the first "1.15" (or else "#.##") replaced by "1.16", centred on
// an 80-column line (a longer banner gets no indentation).
std::string VersionBanner(const std::string& entry);

// The session set-up steps up to the first prompt (catalogue entry 21).
void SessionSetUpSteps(Door& door);
// The whole session set-up after start-up, ending in the main command loop.
void SetUpSession(Door& door);

// PCBOARD.SYS, the board's record of the call: its 144 bytes as read and the
// fields the door uses, decoded.
//
// Offsets (from 0):
//   0  6 bytes kept at log-off      9 errorCorrected (2)   11 graphics "Y"
//  18 connect speed (5)            23 userRecordNumber s16
//  25 firstName (15, blank padded) 52 logonMinute s16     54 time used s16
//  61 time allowed s16             63 download allowance s16
//  65 current conference byte      84 full name (25)
// 109 minutesRemaining s16        111 nodeNumber byte    125 comPort digit
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/data_access.h"

constexpr int PCBSYS_LENGTH = 144;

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
// At log-off the first bytes stay as read and the rest up to byte 127 is
// blanked.
constexpr int PCBSYS_KEPT = 6;
constexpr int PCBSYS_BLANKED = 122;

struct PcboardSys {
  // All 144 bytes as read (or the local values).
  std::array<uint8_t, PCBSYS_LENGTH> pcbSys{};

  std::string firstName;          // 15 characters, blank padded
  std::string connectSpeedField;  // 5 characters: "Local" or digits
  std::string errorCorrected;     // 2 characters: "-1" when error-corrected
  int16_t userRecordNumber = 0;
  int16_t logonMinute = 0;
  int16_t timeUsed = 0;
  int16_t timeAllowed = 0;
  int16_t downloadAllowance = 0;
  uint8_t currentConference = 0;
  int16_t minutesRemaining = 0;
  uint8_t nodeNumber = 0;
  char comPort = '0';
  bool ansiGraphics = false;
};

// Reads `path` (shared in multinode mode) into pcbSys and decodes it. A file
// shorter than 144 bytes reads as zeros beyond its end.
void ReadPcboardSys(PcboardSys& record, const std::string& path,
                    const platform::DataAccess& access);
// The values a command-line local session uses instead of the file, decoded.
void FillLocalPcboardSys(PcboardSys& record, int16_t logonMinute);
// Decodes the fields from pcbSys. ansiGraphics is only ever set, never
// cleared: a session may have it on before the file is read.
void DecodePcboardSys(PcboardSys& record);
// Gives the file back to the board at log-off: the kept bytes as read, then
// blanks.
void WritePcboardSysAtLogOff(const PcboardSys& record, const std::string& path,
                             const platform::DataAccess& access);

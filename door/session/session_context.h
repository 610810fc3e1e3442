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

struct SessionContext {
  // PCBOARD.SYS as read at start-up (or the local values), all 144 bytes.
  std::array<uint8_t, PCBSYS_LENGTH> pcbSys{};

  std::string callerName;  // 25 characters, blank padded
  std::string firstName;   // 15 characters as stored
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

  int16_t connectSpeed = 0;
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
};

// Speed class (SpeedClass row) of a connect speed in bits per second.
int SpeedClassOf(int connectSpeed);

void ReadPcbSys(Door& door, const std::string& path);
void ReadUsersSys(Door& door);
void WriteUsersSys(Door& door);
void SaveLastReadTable(Door& door);
void ReloadLastReadTable(Door& door);
// The whole session set-up after start-up, ending in the main command loop.
void SetUpSession(Door& door);

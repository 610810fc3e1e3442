// What the BBS door files say about the call and the caller.
#pragma once

#include <cstdint>
#include <string>

#include "boardfiles/pcboard_sys.h"
#include "boardfiles/users_sys.h"

struct Door;

// The call and the caller: PCBOARD.SYS and USERS.SYS as read (their records
// and fields live with their readers in boardfiles/), and what the session
// derives from them.
struct SessionContext : PcboardSys, UsersSys {
  std::string callerName;  // 25 characters, blank padded

  bool localSession = false;
  bool remoteSession = false;
  bool commandLineLocal = false;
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
};

// Speed class (SpeedClass row) of a connect speed in bits per second.
int SpeedClassOf(int connectSpeed);

// The caller's session record from PCBOARD.SYS at `path`, or the local values
// when the door was started locally from the command line.
void LoadCallerSession(Door& door, const std::string& path);
void ReadUsersSys(Door& door);
void WriteUsersSys(Door& door);
void SaveLastReadTable(Door& door);
void ReloadLastReadTable(Door& door);
// Catalogue entry 142 as the opening screen shows it: trailing blanks
// removed, the first "1.15" (or else "#.##") replaced by "1.16", centred on
// an 80-column line (a longer banner gets no indentation).
std::string VersionBanner(const std::string& entry);

// The session set-up after start-up, up to the first prompt (catalogue
// entry 21): board files, the caller's line, the opening screen, the
// caller's records, the introduction screens.
void PrepareSession(Door& door);

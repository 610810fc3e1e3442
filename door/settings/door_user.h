// The caller's door settings as the door holds them for the session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door/settings/exclusion_file.h"
#include "platform/files.h"
#include "userfile/user_file.h"
#include "userfile/user_settings.h"

struct Door;

struct DoorUserState {
  userfile::UserSettings settings;
  std::vector<uint8_t> conferenceMap;  // highestConference + 1 bytes
  int16_t highestConference = 0;
  int16_t maxConference = 0;
  int16_t currentRecord = 0;
  bool newUser = false;
  // The caller's excluded names and subjects (KORVEX.BAN), entries 1 to
  // exclusionCount.
  ExclusionTable exclusions{};
};

// Seconds a door waits for another node's hold on the header of KORVEX.USR.
constexpr double USER_HEADER_LOCK_SECONDS = 30;

// USER directory + "KORVEX.USR".
std::string UserFilePath(const Door& door);

// Opens KORVEX.USR for read and write (created empty when missing) and makes
// its header valid. In multinode mode the open is shared under the open-retry
// guard and the header bytes are locked before the first read, so that a
// record creation is atomic across nodes; the lock lasts until the file is
// closed. A damaged file throws userfile::UserFileDamaged before any write.
platform::DosFile OpenUserFile(Door& door, userfile::UserFileHeader& header);

// Finds or creates the caller's record and loads it with its byte map;
// sets currentRecord, newUser and maxConference = highestConference, and
// loads the caller's exclusion list from the home directory's KORVEX.BAN.
void LoadUserSettings(Door& door);

// Writes the caller's fixed part (ownRecord = currentRecord) and byte map
// back in place.
void SaveUserSettings(Door& door);

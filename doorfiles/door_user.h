// The caller's door settings as the door holds them for the session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doorfiles/door_config.h"
#include "doorfiles/exclusion_file.h"
#include "platform/data_access.h"
#include "platform/files.h"
#include "userfile/user_file.h"
#include "userfile/user_settings.h"

struct DoorUserState {
  userfile::UserSettings settings;
  std::vector<uint8_t> conferenceMap;  // highestConference + 1 bytes
  // The map as last loaded or saved: a save writes the bytes the session
  // changed and keeps the others as the file holds them now (a KXADD or
  // KXDEL pass may have run meanwhile).
  std::vector<uint8_t> savedConferenceMap;
  int16_t highestConference = 0;
  int16_t maxConference = 0;
  int16_t currentRecord = 0;
  bool newUser = false;
  // The caller's excluded names and subjects (KORVEX.BAN), entries 1 to
  // exclusionCount.
  ExclusionTable exclusions{};
  // The KORVEX.BAN records that the record in KORVEX.USR names as in use,
  // as last loaded or saved: the editor must not write over one of these
  // before a save has given it back on disk too.
  std::vector<int16_t> savedExclusionRecords;
};

// True when the caller's record in KORVEX.USR, as last loaded or saved,
// names KORVEX.BAN record r as one of its entries in use.
bool SavedRecordUsesExclusion(const DoorUserState& user, int16_t r);

// Seconds a door waits for another node's hold on the header of KORVEX.USR.
constexpr double USER_HEADER_LOCK_SECONDS = 30;

// USER directory + "KORVEX.USR".
std::string UserFilePath(const DoorConfig& config);

// Opens KORVEX.USR for read and write (created empty when missing) and makes
// its header valid. In multinode mode the open is shared and the header
// bytes are locked (waiting on the access's clock) before the first read, so that a
// record creation is atomic across nodes; the lock lasts until the file is
// closed. A damaged file throws userfile::UserFileDamaged before any write.
platform::DosFile OpenUserFile(const DoorConfig& config, const platform::DataAccess& access,
                               userfile::UserFileHeader& header);

// Finds or creates the record of `callerName` and loads it with its byte
// map; sets currentRecord, newUser and maxConference = highestConference.
void LoadUserSettings(DoorUserState& user, const DoorConfig& config, const std::string& callerName,
                      const platform::DataAccess& access);

// Writes the caller's fixed part (ownRecord = currentRecord) and byte map
// back in place.
void SaveUserSettings(DoorUserState& user, const DoorConfig& config,
                      const platform::DataAccess& access);

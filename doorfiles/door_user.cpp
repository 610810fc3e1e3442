// The door's load and save of the caller's record in KORVEX.USR.
#include "doorfiles/door_user.h"

namespace {

using platform::Access;
using platform::Sharing;

platform::DosFile OpenForDoor(const DoorConfig& config, const platform::DataAccess& access,
                              Sharing multinodeSharing) {
  return platform::OpenWithRetry(access, UserFilePath(config), Access::ReadWrite, multinodeSharing,
                                 true);
}

// The fixed part of a caller new to the door.
userfile::UserSettings NewUserSettings(const DoorConfig& config, const std::string& callerName,
                                       platform::Clock& clock, int16_t parentRecord) {
  userfile::UserSettings s;
  s.parentRecord = parentRecord;
  s.userName = callerName;
  s.userName.resize(userfile::USER_NAME_LENGTH, ' ');
  s.protocolLetter = 'N';
  // MM-DD-YYYY becomes MM-DD-YY; HH:MM:SS becomes HH:MM.
  const std::string date = clock.Date();
  s.lastDate = date.size() >= 10 ? date.substr(0, 6) + date.substr(8, 2) : date;
  s.lastTime = clock.Time().substr(0, 5);
  s.optionFlags = config.newUser;
  s.optionFlags2 = userfile::OPT2_PERSONAL_INDEX;
  s.exclusionCount = 0;
  s.exclusionEntries.fill(-1);
  s.uploadCounts.fill(0);
  s.uploadConferences.fill(-1);
  s.maxPacketK = 0;
  s.reserved = "         |";
  return s;
}

// The records the stored settings name as in use.
std::vector<int16_t> RecordsInUse(const userfile::UserSettings& s) {
  const int count = ExclusionCount(s);
  return std::vector<int16_t>(s.exclusionEntries.begin(), s.exclusionEntries.begin() + count);
}

}  // namespace

bool SavedRecordUsesExclusion(const DoorUserState& user, int16_t r) {
  for (int16_t used : user.savedExclusionRecords)
    if (used == r) return true;
  return false;
}

std::string UserFilePath(const DoorConfig& config) {
  return config.user + std::string(userfile::USER_FILE_NAME);
}

platform::DosFile OpenUserFile(const DoorConfig& config, const platform::DataAccess& access,
                               userfile::UserFileHeader& header) {
  platform::DosFile file = OpenForDoor(config, access, Sharing::DenyNone);
  if (access.multinode) {
    file.LockRange(0, userfile::HEADER_LENGTH, USER_HEADER_LOCK_SECONDS, access.clock);
  }
  header = userfile::PrepareUserFileHeader(file);
  return file;
}

void LoadUserSettings(DoorUserState& user, const DoorConfig& config, const std::string& callerName,
                      const platform::DataAccess& access) {
  userfile::UserFileHeader header;
  platform::DosFile file = OpenUserFile(config, access, header);
  user.newUser = false;

  // A new caller's record is made whole before it is written: the fixed
  // part and the byte map with DEFAULTCONFS and FORCE applied.
  userfile::NewUserRecord fresh;
  fresh.settings = NewUserSettings(config, callerName, access.clock, 0);
  fresh.map.assign(size_t(header.highestConference) + 1, 0);
  userfile::ApplyConferenceList(config.defaultConfs, fresh.map, header.highestConference,
                                userfile::LIST_SELECT);
  userfile::ApplyConferenceList(config.force, fresh.map, header.highestConference,
                                userfile::LIST_SELECT);
  userfile::UserLookup found = userfile::FindOrCreateUser(file, header, callerName, fresh);
  user.highestConference = header.highestConference;
  user.currentRecord = found.record;
  if (found.created) {
    user.newUser = true;
    user.settings = fresh.settings;
    user.settings.parentRecord = found.parentRecord;
    user.conferenceMap = fresh.map;
  } else {
    user.settings = userfile::ReadUserRecord(file, header, found.record);
    user.conferenceMap = userfile::ReadConferenceMap(file, header, found.record);
  }
  user.savedExclusionRecords = RecordsInUse(user.settings);
  user.savedConferenceMap = user.conferenceMap;
  if (access.multinode) file.UnlockRange(0, userfile::HEADER_LENGTH);
  file.Close();
  user.maxConference = user.highestConference;
}

void SaveUserSettings(DoorUserState& user, const DoorConfig& config,
                      const platform::DataAccess& access) {
  // Nothing was loaded, so there is no place to write to.
  if (user.currentRecord <= 0) return;
  platform::DosFile file = OpenForDoor(config, access, Sharing::DenyWrite);
  userfile::UserFileHeader header = userfile::PrepareUserFileHeader(file);
  if (user.currentRecord > header.userCount) {
    throw userfile::UserFileDamaged(userfile::ERR_BAD_RECORD_NUMBER,
                                    "KORVEX.USR is damaged: record " +
                                        std::to_string(user.currentRecord) + " is beyond its " +
                                        std::to_string(header.userCount) + " users");
  }
  // The tree links stay as the file holds them: another node may have linked
  // a new caller under this record since it was loaded.
  const userfile::UserSettings stored = userfile::ReadUserRecord(file, header, user.currentRecord);
  user.settings.parentRecord = stored.parentRecord;
  user.settings.afterLink = stored.afterLink;
  user.settings.beforeLink = stored.beforeLink;

  user.settings.ownRecord = user.currentRecord;
  // Map bytes the session left alone are taken as the file holds them now.
  std::vector<uint8_t> map = user.conferenceMap;
  const std::vector<uint8_t> storedMap =
      userfile::ReadConferenceMap(file, header, user.currentRecord);
  for (size_t i = 0; i < map.size() && i < storedMap.size() && i < user.savedConferenceMap.size();
       ++i)
    if (map[i] == user.savedConferenceMap[i]) map[i] = storedMap[i];
  // One write of the whole record, put back as it was when it fails.
  userfile::WriteUserRecordAndMap(file, header, user.currentRecord, user.settings, map);
  file.Close();
  user.conferenceMap = map;
  user.savedConferenceMap = map;
  user.savedExclusionRecords = RecordsInUse(user.settings);
}

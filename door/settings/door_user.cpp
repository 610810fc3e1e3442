// The door's load and save of the caller's record in KORVEX.USR.
#include "door/settings/door_user.h"

#include "door/session/door.h"
#include "door/session/fatal.h"

namespace {

using platform::Access;
using platform::Sharing;

// The sharing asked for counts in multinode mode only; a single-node door opens the file directly
// in compatible mode.
platform::DosFile OpenForDoor(Door& door, Sharing multinodeSharing) {
  const std::string path = UserFilePath(door);
  if (!door.config.multinode) {
    return platform::DosFile::Open(path, Access::ReadWrite, Sharing::Compatible, true);
  }
  return OpenShared(door, path, Access::ReadWrite, multinodeSharing, true);
}

// The fixed part of a caller new to the door.
userfile::UserSettings NewUserSettings(Door& door, int16_t parentRecord) {
  userfile::UserSettings s;
  s.parentRecord = parentRecord;
  s.userName = door.session.callerName;
  // Pads a short name with blanks and cuts a long one, so that the name fills its field exactly.
  s.userName.resize(userfile::USER_NAME_LENGTH, ' ');
  s.protocolLetter = 'N';
  // MM-DD-YYYY becomes MM-DD-YY; HH:MM:SS becomes HH:MM.
  const std::string date = door.clock->Date();
  // "12-22-2026" keeps "12-22-" and takes "26" from position 8; a date shorter than ten characters
  // is stored unchanged.
  s.lastDate = date.size() >= 10 ? date.substr(0, 6) + date.substr(8, 2) : date;
  s.lastTime = door.clock->Time().substr(0, 5);
  s.optionFlags = door.config.newUser;
  s.optionFlags2 = userfile::OPT2_PERSONAL_INDEX;
  s.exclusionCount = 0;
  // -1 marks a slot as never used, which makes WriteNewExclusion append a record instead of
  // reusing one.
  s.exclusionEntries.fill(-1);
  s.uploadCounts.fill(0);
  s.uploadConferences.fill(-1);
  s.maxPacketK = 0;
  s.reserved = "         |";
  return s;
}

}  // namespace

std::string UserFilePath(const Door& door) {
  return door.config.user + std::string(userfile::USER_FILE_NAME);
}

platform::DosFile OpenUserFile(Door& door, userfile::UserFileHeader& header) {
  // DenyNone lets other nodes open the file at the same time, so it is the header lock below that
  // makes them take turns.
  platform::DosFile file = OpenForDoor(door, Sharing::DenyNone);
  if (door.config.multinode) {
    file.LockRange(0, userfile::HEADER_LENGTH, USER_HEADER_LOCK_SECONDS);
  }
  header = userfile::PrepareUserFileHeader(file);
  return file;
}

void LoadUserSettings(Door& door) {
  DoorUserState& user = door.user;
  userfile::UserFileHeader header;
  platform::DosFile file = OpenUserFile(door, header);
  user.newUser = false;

  // Record 0 in the result means the caller was not there before; parentRecord then says where the
  // new record hangs and goes into its settings.
  userfile::UserLookup found = userfile::FindOrCreateUser(file, header, door.session.callerName);
  user.highestConference = header.highestConference;
  if (found.record != 0) {
    user.settings = userfile::ReadUserRecord(file, header, found.record);
    user.currentRecord = found.record;
    // A caller who is found keeps the stored map as it is: the default and forced lists are
    // applied to new callers only.
    user.conferenceMap = userfile::ReadConferenceMap(file, header, found.record);
  } else {
    user.newUser = true;
    // The new record is the last one in the file, so the user count in the header is its number.
    user.currentRecord = header.userCount;
    user.settings = NewUserSettings(door, found.parentRecord);
    userfile::WriteUserRecord(file, header, user.currentRecord, user.settings);
    // Conferences count from 0, so a highest conference of 39 needs 40 bytes. The map starts at
    // zero and both lists below are applied to it before it is written once.
    user.conferenceMap.assign(size_t(header.highestConference) + 1, 0);
    userfile::ApplyConferenceList(door.config.defaultConfs, user.conferenceMap,
                                  header.highestConference, userfile::LIST_SELECT);
    userfile::ApplyConferenceList(door.config.force, user.conferenceMap, header.highestConference,
                                  userfile::LIST_SELECT);
    userfile::WriteConferenceMap(file, header, user.currentRecord, user.conferenceMap);
  }
  // Released only after the new record and its map are written, so that no node waiting for the
  // header comes in between. If something throws earlier, the lock goes when the file is closed.
  if (door.config.multinode) file.UnlockRange(0, userfile::HEADER_LENGTH);
  file.Close();
  user.maxConference = user.highestConference;
  user.exclusions = LoadExclusions(door.homeDir + BAN_FILE_NAME, user.settings,
                                   door.config.multinode ? Sharing::DenyNone : Sharing::Compatible);
}

void SaveUserSettings(Door& door) {
  DoorUserState& user = door.user;
  // Nothing was loaded, so there is no place to write to.
  if (user.currentRecord <= 0) return;
  platform::DosFile file = OpenForDoor(door, Sharing::DenyWrite);
  // The header is read again rather than kept from the load, since other nodes may have added
  // users in the meantime.
  userfile::UserFileHeader header = userfile::PrepareUserFileHeader(file);
  // Checked before anything is written: a record number beyond the user count would put the
  // settings outside the user records.
  if (user.currentRecord > header.userCount) {
    throw userfile::UserFileDamaged(userfile::ERR_BAD_RECORD_NUMBER,
                                    "KORVEX.USR is damaged: record " +
                                        std::to_string(user.currentRecord) + " is beyond its " +
                                        std::to_string(header.userCount) + " users");
  }
  user.settings.ownRecord = user.currentRecord;
  userfile::WriteUserRecord(file, header, user.currentRecord, user.settings);
  userfile::WriteConferenceMap(file, header, user.currentRecord, user.conferenceMap);
  file.Close();
}

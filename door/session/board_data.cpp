// The board's data files bound to the door's records and error rule.
#include "door/session/board_data.h"

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/terminal_io.h"
#include "door/session/watchdog.h"
#include "userfile/user_settings.h"

void ReadBoardConfig(Door& door) {
  FatalPolicy policy(door);
  try {
    door.board = ReadBoardConfig(door.config.pcb, door.config.multinode, policy);
  } catch (const platform::DosError& error) {
    FatalErrorEnding(door, error.number, FATAL_GENERAL, true, error.what());
  }
}

void AppendNodeToCallerLog(Door& door) {
  AppendNodeToCallerLog(door.board, door.config.multinode, door.session.nodeNumber);
}

std::string ColourRestoreSequence(const Door& door) {
  return ColourRestoreSequence(door.board);
}

void OpenConferenceFile(Door& door) {
  FatalPolicy policy(door);
  try {
    OpenConferenceFile(door.conference, door.board, door.config.multinode, policy);
  } catch (const BoardFileDamaged& damage) {
    Print(door, "<" + std::string(damage.what()));
    FatalErrorEnding(door, damage.number, FATAL_GENERAL, true, damage.what());
  } catch (const platform::DosError& error) {
    FatalErrorEnding(door, error.number, FATAL_GENERAL, true, error.what());
  }
}

void LoadConference(Door& door, int16_t n) {
  FatalPolicy policy(door);
  LoadConference(door.conference, door.lastRead, n, policy);
}

void StoreLastRead(Door& door) {
  StoreLastRead(door.conference.current, door.lastRead);
}

bool IsConferenceAvailable(Door& door) {
  return IsConferenceAvailable(door.conference.current, RightsOf(door.session));
}

int16_t HighestConference(const Door& door) {
  return HighestConference(door.user.maxConference, door.session.areaCount);
}

void BuildConferenceTable(Door& door) {
  FatalPolicy policy(door);
  BuildConferenceTable(door.conference, door.lastRead, RightsOf(door.session),
                       HighestConference(door), door.config.capitalize == "YES", policy);
}

namespace {

void LogMissingBaseFile(Door& door, const std::string& path) {
  LogLine(door, "      Message base file missing: " + path);
}

bool OpenMessageBase(Door& door, platform::ErrorPolicy& policy, bool withIndex) {
  std::string missing;
  if (OpenMessageBase(door.base, MessageBasePath(door), door.config.multinode, policy, missing,
                      withIndex))
    return true;
  LogMissingBaseFile(door, missing);
  return false;
}

}  // namespace

bool OpenMessageBase(Door& door, bool withIndex) {
  FatalPolicy policy(door);
  return OpenMessageBase(door, policy, withIndex);
}

bool OpenMessageIndex(Door& door) {
  FatalPolicy policy(door);
  std::string missing;
  if (OpenMessageIndex(door.base, MessageBasePath(door), door.config.multinode, policy, missing))
    return true;
  LogMissingBaseFile(door, missing);
  return false;
}

void CloseMessageBase(Door& door) {
  CloseMessageBase(door.base);
}

void ReadBaseHeader(Door& door) {
  FatalPolicy policy(door);
  ReadBaseHeader(door.base, policy);
}

MessageLocation LookupMessage(Door& door, int32_t m) {
  FatalPolicy policy(door);
  return LookupMessage(door.base, m, policy);
}

MessageLocation ReadMessage(Door& door, int32_t& m) {
  FatalPolicy policy(door);
  return ReadMessage(door.base, m, policy);
}

int64_t LastIndexedMessage(Door& door) {
  FatalPolicy policy(door);
  return LastIndexedMessage(door.base, policy);
}

std::string MessageBasePath(const Door& door) {
  return MessageBasePath(door.conference.current);
}

void FindLastByDate(Door& door, std::string_view mmddyy, int16_t& error) {
  FatalPolicy policy(door, FATAL_FINDLAST, false);
  FindLastResult result =
      FindLastByDate(door.base, door.conference.current, door.config.multinode, mmddyy, policy);
  if (result.badDate) {
    error = -1;
    Print(door, door.catalogue.Entry(TXT_DATE_NOT_VALID));
    return;
  }
  error = 0;
  if (result.baseMissing) LogMissingBaseFile(door, result.missing);
}

void AppendMessages(Door& door, std::vector<NewMessage>& messages, PostSteps steps) {
  FatalPolicy policy(door, FATAL_WRITING_MESSAGE, false, true);
  steps.markReplied = !(door.user.settings.optionFlags & userfile::OPT_NET_STATUS);
  steps.replier = door.session.callerName;
  AppendMessages(door.base, {door.config.multinode, *door.clock, policy}, messages, steps);
}

void AppendMessage(Door& door, PostSteps steps) {
  FatalPolicy policy(door, FATAL_WRITING_MESSAGE, false, true);
  steps.markReplied = !(door.user.settings.optionFlags & userfile::OPT_NET_STATUS);
  steps.replier = door.session.callerName;
  AppendMessage(door.base, {door.config.multinode, *door.clock, policy}, steps);
}

bool HoldsPostedMessage(Door& door, int32_t n, uint64_t check) {
  FatalPolicy policy(door);
  return HoldsPostedMessage(door.base, {door.config.multinode, *door.clock, policy}, n, check);
}

void WriteIndexEntry(Door& door, int32_t n) {
  FatalPolicy policy(door);
  WriteIndexEntry(door.base, n, policy);
}

void WriteBaseHeader(Door& door) {
  FatalPolicy policy(door);
  WriteBaseHeader(door.base, policy);
}

void MarkReplied(Door& door, int32_t r) {
  FatalPolicy policy(door);
  MarkReplied(door.base, {door.config.multinode, *door.clock, policy}, r, door.session.callerName);
}

void MarkReceived(Door& door, int32_t m) {
  FatalPolicy policy(door);
  MarkReceived(door.base, door.config.multinode, m, *door.clock, policy);
}

std::string UserFilePath(const Door& door) {
  return UserFilePath(door.config);
}

platform::DosFile OpenUserFile(Door& door, userfile::UserFileHeader& header) {
  FatalPolicy policy(door);
  return OpenUserFile(door.config, *door.clock, policy, header);
}

void LoadUserSettings(Door& door) {
  FatalPolicy policy(door);
  LoadUserSettings(door.user, door.config, door.session.callerName, *door.clock, policy);
  // KORVEX.BAN lies in the door's home directory.
  door.user.exclusions = LoadExclusions(door.homeDir + BAN_FILE_NAME, door.user.settings,
                                        door.config.multinode, policy);
}

void SaveUserSettings(Door& door) {
  FatalPolicy policy(door);
  SaveUserSettings(door.user, door.config, policy);
}

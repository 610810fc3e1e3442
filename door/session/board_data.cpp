// The board's data files bound to the door's records and error rule.
#include "door/session/board_data.h"

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/terminal_io.h"
#include "door/session/watchdog.h"
#include "userfile/user_settings.h"

// Runs the board's data operations on a Door: the functions pick the records that the lower
// layer's overload of the same name needs and pass them on with a DataAccess. Failures come back
// as exceptions, result fields or calls to an error policy, and become a fatal ending, a screen
// text or a log line. Operations with an ending of their own build a local FatalPolicy in place of
// door.errorPolicy.
platform::DataAccess DataAccessOf(Door& door) {
  return DataAccessOf(door, door.errorPolicy);
}

platform::DataAccess DataAccessOf(Door& door, platform::ErrorPolicy& policy) {
  return {door.config.multinode, *door.clock, policy};
}

void ReadBoardConfig(Door& door) {
  try {
    // The assignment runs only after the read has returned, so a failed read leaves door.board as
    // it was.
    door.board = ReadBoardConfig(door.config.pcb, DataAccessOf(door));
  } catch (const platform::DosError& error) {
    FatalErrorEnding(door, error.number, FATAL_GENERAL, true, error.what());
  }
}

void OpenConferenceFile(Door& door) {
  try {
    OpenConferenceFile(door.conference, door.board, DataAccessOf(door));
  } catch (const BoardFileDamaged& damage) {
    // Printed first because the ending below leaves the session; a record size of 547 shows its
    // note and then Fatal Error 62.
    Print(door, "<" + std::string(damage.what()));
    FatalErrorEnding(door, damage.number, FATAL_GENERAL, true, damage.what());
  } catch (const platform::DosError& error) {
    FatalErrorEnding(door, error.number, FATAL_GENERAL, true, error.what());
  }
}

void BuildConferenceTable(Door& door) {
  // Only the exact text "YES" turns capitalising on.
  const ConferenceListing listing{
      RightsOf(door.session), HighestConference(door.user.maxConference, door.session.areaCount),
      door.config.capitalize == "YES"};
  BuildConferenceTable(door.conference, door.lastRead, listing, door.errorPolicy);
}

namespace {

void LogMissingBaseFile(Door& door, const std::string& path) {
  LogLine(door, "      Message base file missing: " + path);
}

}  // namespace

bool OpenMessageBase(Door& door, bool withIndex) {
  // Filled by the lower layer with the path that was not found, for the log line below.
  std::string missing;
  if (OpenMessageBase(door.base, MessageBasePath(door.conference.current), DataAccessOf(door),
                      missing, withIndex))
    return true;
  LogMissingBaseFile(door, missing);
  return false;
}

void FindLastByDate(Door& door, std::string_view mmddyy, int16_t& error) {
  FatalPolicy policy(door, FATAL_FINDLAST, false);
  FindLastResult result =
      FindLastByDate(door.base, door.conference.current, mmddyy, DataAccessOf(door, policy));
  if (result.badDate) {
    error = -1;
    Print(door, door.catalogue.Entry(TXT_DATE_NOT_VALID));
    return;
  }
  // A missing base is only logged and still gives 0; -1 is kept for a bad date.
  error = 0;
  if (result.baseMissing) LogMissingBaseFile(door, result.missing);
}

void AppendMessages(Door& door, std::vector<NewMessage>& messages, PostSteps steps) {
  FatalPolicy policy(door, FATAL_WRITING_MESSAGE, false, true);
  // Both fields are overwritten whatever the caller put in them; steps is a copy, so the caller's
  // own stays unchanged.
  steps.markReplied = !(door.user.settings.optionFlags & userfile::OPT_NET_STATUS);
  steps.replier = door.session.callerName;
  AppendMessages(door.base, DataAccessOf(door, policy), messages, steps);
}

void AppendMessage(Door& door, PostSteps steps) {
  FatalPolicy policy(door, FATAL_WRITING_MESSAGE, false, true);
  steps.markReplied = !(door.user.settings.optionFlags & userfile::OPT_NET_STATUS);
  steps.replier = door.session.callerName;
  AppendMessage(door.base, DataAccessOf(door, policy), steps);
}

bool HoldsPostedMessage(Door& door, int32_t n, uint64_t check) {
  return HoldsPostedMessage(door.base, DataAccessOf(door), n, check);
}

void MarkReplied(Door& door, int32_t r) {
  MarkReplied(door.base, DataAccessOf(door), r, door.session.callerName);
}

void MarkReceived(Door& door, int32_t m) {
  FatalPolicy policy(door);
  MarkReceived(door.base, door.config.multinode, m, *door.clock, policy);
}

void LoadUserSettings(Door& door) {
  const platform::DataAccess access = DataAccessOf(door);
  // Must come before LoadExclusions, which is given the settings loaded here.
  LoadUserSettings(door.user, door.config, door.session.callerName, access);
  // KORVEX.BAN lies in the door's home directory.
  door.user.exclusions = LoadExclusions(door.homeDir + BAN_FILE_NAME, door.user.settings, access);
}

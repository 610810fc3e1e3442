// Start-up: screen size, configuration, conference names, KORVEX.USR.
#include "sysmgr/startup.h"

#include <algorithm>

#include "door/bbsdata/board_config.h"
#include "door/settings/door_config.h"
#include "platform/error_policy.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "sysmgr/editor_screen.h"

namespace sysmgr {

namespace {

using platform::DosError;
using platform::DosFile;

void Line(SystemManager& s, const std::string& text) {
  s.console->Write(text + "\r\n");
}

// A start-up that cannot go on: its message, an optional wait that a key
// ends (keys typed before it are dropped), and the end of the run.
[[noreturn]] void StartUpFailure(SystemManager& s, const std::string& text, bool wait) {
  Line(s, text);
  if (wait) WaitOrKey(s, 3, true);
  throw SysmExit{};
}

void CheckScreenSize(SystemManager& s) {
  int rows = 0, columns = 0;
  if (!s.console->ScreenSize(rows, columns)) return;  // not a terminal: nothing to measure
  if (rows >= SCREEN_ROWS && columns >= SCREEN_COLUMNS) return;
  StartUpFailure(s, ScreenSizeMessage(rows, columns), false);
}

void ReadConfiguration(SystemManager& s) {
  if (!platform::FileExists(s.configPath))
    StartUpFailure(s, "SYSOP: Configuration file cannot be found. Program returning", true);
  Line(s, "Reading Configuration file");
  SysmConfig config;
  try {
    config = ReadSysmConfig(s.configPath);
  } catch (const DosError&) {
    StartUpFailure(s, "SYSOP: Configuration file cannot be found. Program returning", true);
  }
  if (config.pcbDir.empty())
    StartUpFailure(s, "SYSOP: Error in configuration file, PCB= missing!", true);
  s.pcbDir = config.pcbDir;
  s.userDir = config.userDir.empty() ? platform::CurrentDir() + "/" : config.userDir;
}

void OpenUserFile(SystemManager& s) {
  s.userFilePath = s.userDir + std::string(userfile::USER_FILE_NAME);
  const std::string aborting = "  - Program aborting";
  try {
    s.userFile = DosFile::Open(s.userFilePath, platform::Access::ReadWrite,
                               platform::Sharing::Compatible, true);
    s.header = userfile::ReadUserFileHeader(s.userFile);
    // A file without records has nothing to edit (its header is the
    // door's to write).
    if (s.header.recordLength == 0 || s.header.userCount <= 0)
      StartUpFailure(s, "No Users in KORVEX.USR!  - Program aborting", false);
    // Sizes that do not fit would make every write land across records.
    userfile::CheckUserFileHeader(s.header, s.userFile.Size());
    userfile::RepairUserFileHeader(s.userFile, s.header);
    ReadRecord(s, 1);
  } catch (const DosError& e) {
    StartUpFailure(s, e.what() + aborting, false);
  }
}

}  // namespace

SysmConfig ReadSysmConfig(const std::string& path) {
  // The door's own reading of each line; a line the door would refuse
  // (an overlong BBSID, a bad speed row) says nothing of PCB or USER.
  DoorConfig door;
  for (const std::string& line : platform::ReadTextLines(path)) {
    try {
      ApplyConfigLine(door, line);
    } catch (const ConfigLineRefused&) {
    } catch (const DosError& e) {
      if (e.number != platform::ERR_ILLEGAL_FUNCTION && e.number != platform::ERR_OVERFLOW) throw;
    }
  }
  return SysmConfig{door.pcb, door.user};
}

std::vector<std::string> ReadBoardConferenceNames(const std::string& pcbDir) {
  // The board's own readers, with no retries: the sysop runs this by hand.
  platform::NoRetry policy;
  const platform::DataAccess access{false, platform::SystemClock(), policy};
  ConferenceState conferences;
  try {
    BoardConfig board = ReadBoardConfig(pcbDir, access);
    OpenConferenceFile(conferences, board, access);
  } catch (const DosError&) {
    return {};  // no PCBOARD.DAT, no conference file, or not the board's
  }
  std::vector<std::string> names;
  try {
    const auto highest = int16_t(std::min<int64_t>(
        (conferences.file.Size() - 16) / conferences.recordSize, MAX_CONFERENCE_NUMBER));
    const LastReadTable noPointers{};
    for (int16_t c = 0; c <= highest; ++c) {
      // A record the door counts as no conference has no name here either.
      LoadConference(conferences, noPointers, c, policy);
      std::string name = conferences.current.present == 'X' ? conferences.current.name : "";
      name.resize(CONFERENCE_NAME_WIDTH, ' ');
      names.push_back(name);
    }
  } catch (const DosError&) {
    // The names read so far stand.
  }
  return names;
}

void StartUp(SystemManager& s) {
  CheckScreenSize(s);
  s.console->Clear();
  Line(s, "Korvex System Manager v.01 Offline Mail Door Support - Please Stand By");
  ReadConfiguration(s);
  Line(s, "Reading PCBoard.DAT");
  s.conferenceNames = ReadBoardConferenceNames(s.pcbDir);
  OpenUserFile(s);
  if (MeasureScreen(s)) {
    s.console->Clear();
    DrawEditorScreen(s);
  }
}

}  // namespace sysmgr

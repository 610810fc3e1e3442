// The message catalogue, the configuration file, the work directory and the
// home directory.
#include "door/session/config.h"

#include <sys/stat.h>

#include <cmath>

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/terminal/output.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"

void StartUpFailure(Door& door, int entry, bool pause) {
  Print(door, door.catalogue.Entry(entry));
  if (pause) door.clock->Sleep(3);
  door.terminal.console.GotoRowCol(24, 1);
  throw DoorExit{1};
}

void LoadMessageCatalogue(Door& door) {
  // A missing catalogue is a run-time error (53) for the fatal-error handler.
  std::vector<std::string> lines = platform::ReadTextLines(door.homeDir + "KORVEX.MSG");
  // Lines after the table's last entry are ignored.
  for (size_t k = 1; k <= lines.size() && k <= size_t(CATALOGUE_CAPACITY); ++k)
    door.catalogue.entries[k] = std::move(lines[k - 1]);
}

namespace {

// Directory values are used as prefixes ("PCBOARD.SYS" is appended); a
// missing final separator is added so the names still join.
std::string WithSeparator(const std::string& dir) {
  if (dir.empty() || dir.back() == '\\' || dir.back() == '/') return dir;
  bool hostStyle = dir.find('/') != std::string::npos && dir.find('\\') == std::string::npos;
  return dir + (hostStyle ? "/" : "\\");
}

void AppendToList(std::string& list, const std::string& value) {
  list += value;
  if (list.empty() || list.back() != ',') list += ',';
}

void ApplyConfigLine(Door& door, const std::string& rawLine) {
  DoorConfig& config = door.config;
  std::string line = platform::UpperAscii(rawLine);
  size_t equals = line.find('=');
  if (equals == std::string::npos) return;  // as "A=B": an unknown key
  std::string key = line.substr(0, equals);
  std::string value = TrimBlanks(line.substr(equals + 1));

  if (key == "MULTINODE") {
    config.multinode = true;
  } else if (key == "PCB") {
    config.pcb = WithSeparator(value);
  } else if (key == "WORK") {
    // An empty value keeps the default work directory.
    if (!value.empty()) config.work = WithSeparator(value);
  } else if (key == "BBSID") {
    config.bbsid = value;
    if (config.bbsid.size() > 8) StartUpFailure(door, 9);
  } else if (key == "PHONE") {
    config.phone = value;
  } else if (key == "CITY") {
    config.city = value;
  } else if (key == "ZIP") {
    config.zip = value;
  } else if (key == "UNZIP") {
    config.unzip = value;
  } else if (key == "USER") {
    config.user = WithSeparator(value);
  } else if (key == "INTRO") {
    config.intro = value;
  } else if (key == "INTRO2") {
    config.intro2 = value;
  } else if (key == "DEFAULTCONFS") {
    AppendToList(config.defaultConfs, value);
  } else if (key == "FORCE") {
    if (config.force.empty()) config.force.push_back(',');
    AppendToList(config.force, value);
  } else if (key == "NEWS") {
    config.news = value;
  } else if (key == "300" || key == "1200" || key == "2400" || key == "9600") {
    size_t comma = value.find(',');
    if (comma == std::string::npos)
      throw platform::DosError(platform::ERR_ILLEGAL_FUNCTION,
                               "speed key " + key + " without \",\"");
    int row = key == "300"    ? SPEED_300
              : key == "1200" ? SPEED_1200
              : key == "2400" ? SPEED_2400
                              : SPEED_9600;
    config.speedLimits[row].perConferenceLimit = IntegerValue(value.substr(0, comma));
    config.speedLimits[row].perPacketLimit = IntegerValue(value.substr(comma + 1));
  } else if (key == "LOCALQWK") {
    config.localQwk = value;
    config.askQwkDir = false;
  } else if (key == "LOCALREP") {
    config.localRep = value;
    config.askRepDir = false;
  } else if (key == "NOWELCOME") {
    if (value == "YES") config.noWelcome = true;
  } else if (key == "NOGOODBYE") {
    if (value == "YES") config.noGoodbye = true;
  } else if (key == "YOURSONLY") {
    if (value == "YES") config.yoursOnly = true;
  } else if (key == "FILES") {
    config.files = value;
    if (value == "OFF") config.filesOff = true;
  } else if (key == "BLTS") {
    config.blts = value;
    if (value == "OFF") config.bulletinsOff = true;
  } else if (key == "CAPITALIZE") {
    config.capitalize = value;
  } else if (key == "COLORIZE") {
    config.colorize = value;
  } else if (key == "NEWUSER") {
    config.newUser = IntegerValue(value);
  } else if (key == "ULCREDIT") {
    config.ulCredit = IntegerValue(value);
  } else if (key == "MAINMENU") {
    config.mainMenu = value;
  }
}

}  // namespace

void ReadDoorConfig(Door& door, const std::string& fileName) {
  for (const std::string& line : platform::ReadTextLines(fileName)) ApplyConfigLine(door, line);
}

namespace {

// True when two paths name the same existing directory.
bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void PrepareWorkDir(Door& door) {
  // The drive of the configured path is part of the host-path mapping, so
  // the full form (less its final separator) is what is entered.
  const WorkDirForms& work = door.workDir;
  std::string dir = work.full.size() > 1 ? work.full.substr(0, work.full.size() - 1) : work.full;
  std::string host = platform::HostPath(dir.empty() ? std::string(".") : dir);

  // Emptying the home, the board's or the user-file directory would destroy
  // the door's and the board's own files (KORVEX.CFG, the door files,
  // KORVEX.USR): such a work directory counts as unusable.
  std::string home =
      door.homeDir.size() > 1 ? door.homeDir.substr(0, door.homeDir.size() - 1) : "/";
  bool holdsOwnFiles = SameDirectory(host, home);
  for (const std::string* dir : {&door.config.pcb, &door.config.user})
    if (!dir->empty() && SameDirectory(host, platform::HostPath(*dir))) holdsOwnFiles = true;

  platform::DirectoryGuard backHome(HomeDirectory(door));
  if (holdsOwnFiles) StartUpFailure(door, 95, false);
  if (backHome.Enter(dir) != 0) {
    if (platform::MakeDir(dir) != 0) StartUpFailure(door, 95, false);
  } else if (!platform::FindFiles("*.*").empty()) {
    platform::DeleteByPattern("*.*");
  }
}

std::string HomeDirectory(const Door& door) {
  std::string home = door.homeDir;
  if (home.size() > 1 && (home.back() == '/' || home.back() == '\\')) home.pop_back();
  return home;
}

void ReturnHome(Door& door) {
  std::string home = HomeDirectory(door);
  if (!home.empty()) platform::ChangeDir(home);
}

bool FileExists(const std::string& path) {
  return platform::FileExists(path);
}

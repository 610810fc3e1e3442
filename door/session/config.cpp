// The message catalogue, the configuration file, the work directory and the
// home directory.
#include "door/session/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/terminal/output.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"

void StartUpFailure(Door& door, CatalogueEntry entry, const std::string& detail, bool pause) {
  Print(door, door.catalogue.Entry(entry));
  if (pause) door.clock->Sleep(3);
  door.terminal.console.GotoRowCol(24, 1);
  throw DoorExit{1, detail};
}

std::string SysopPath(const Door& door, const std::string& path) {
  std::string host = platform::HostPath(path);
  if (!host.empty() && host[0] != '/') host = door.homeDir + host;
  return platform::DescribePath(path, host);
}

void LoadMessageCatalogue(Door& door) {
  // A missing catalogue is a run-time error (53) for the fatal-error handler.
  std::vector<std::string> lines = platform::ReadTextLines(door.homeDir + "KORVEX.MSG");
  // Lines after the table's last entry are ignored.
  for (size_t k = 1; k <= lines.size() && k <= size_t(CATALOGUE_CAPACITY); ++k)
    door.catalogue.entries[k] = std::move(lines[k - 1]);
}

namespace {}  // namespace

void ReadDoorConfig(Door& door, const std::string& fileName) {
  for (const std::string& line : platform::ReadTextLines(fileName)) {
    try {
      ApplyConfigLine(door.config, line);
    } catch (const ConfigLineRefused& refused) {
      StartUpFailure(door, refused.entry, fileName + ": " + refused.detail);
    }
  }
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
  for (const std::string* own : {&door.config.pcb, &door.config.user})
    if (!own->empty() && SameDirectory(host, platform::HostPath(*own))) holdsOwnFiles = true;

  platform::DirectoryGuard backHome(HomeDirectory(door));
  if (holdsOwnFiles)
    StartUpFailure(door, TXT_WORK_DIR_FAILED,
                   "work directory " + SysopPath(door, dir) +
                       " holds the door's or the board's own files, which emptying it would delete",
                   false);
  if (backHome.Enter(dir) != 0) {
    if (platform::MakeDir(dir) != 0)
      StartUpFailure(door, TXT_WORK_DIR_FAILED,
                     "work directory " + SysopPath(door, dir) +
                         " can neither be entered nor created: " + std::strerror(errno),
                     false);
  } else {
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

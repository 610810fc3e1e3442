// The message catalogue, the configuration file, the work directory and the
// home directory.
#include "door/session/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/startup.h"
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

void ReadDoorConfig(Door& door, const std::string& fileName) {
  std::vector<std::string> lines = platform::ReadTextLines(fileName);
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    // A line that changes nothing is most often a typing slip: say so.
    std::string ignored = IgnoredConfigLine(line);
    if (!ignored.empty())
      NoteForSysop(door, fileName + " line " + std::to_string(n + 1) + ": \"" + line +
                             "\" is ignored: " + ignored);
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

namespace {

// The work directory as configured, less its final separator.
std::string WorkDirText(const Door& door) {
  const std::string& full = door.workDir.full;
  return full.size() > 1 ? full.substr(0, full.size() - 1) : full;
}

// Makes the work directory exist and enters it; refuses one that is the
// home, the board's or the user file's directory (emptying it would destroy
// KORVEX.CFG, the door files or KORVEX.USR) and one the door cannot write.
void EnterWorkDir(Door& door, platform::DirectoryGuard& backHome) {
  const std::string dir = WorkDirText(door);
  const std::string host = platform::HostPath(dir.empty() ? std::string(".") : dir);
  std::string home =
      door.homeDir.size() > 1 ? door.homeDir.substr(0, door.homeDir.size() - 1) : "/";
  bool holdsOwnFiles = SameDirectory(host, home);
  for (const std::string* own : {&door.config.pcb, &door.config.user})
    if (!own->empty() && SameDirectory(host, platform::HostPath(*own))) holdsOwnFiles = true;
  if (holdsOwnFiles)
    StartUpFailure(door, TXT_WORK_DIR_FAILED,
                   "work directory " + SysopPath(door, dir) +
                       " holds the door's or the board's own files, which emptying it would delete",
                   false);
  if (backHome.Enter(dir) != 0) {
    if (platform::MakeDir(dir) != 0 || backHome.Enter(dir) != 0)
      StartUpFailure(door, TXT_WORK_DIR_FAILED,
                     "work directory " + SysopPath(door, dir) +
                         " can neither be entered nor created: " + std::strerror(errno),
                     false);
  }
  // Found now rather than at the first packet, where it would end the
  // caller's session with a fatal error.
  if (::access(".", W_OK | X_OK) != 0)
    StartUpFailure(
        door, TXT_WORK_DIR_FAILED,
        "work directory " + SysopPath(door, dir) + " cannot be written: " + std::strerror(errno),
        false);
}

}  // namespace

bool TakeNodeLock(Door& door) {
  platform::DirectoryGuard backHome(HomeDirectory(door));
  EnterWorkDir(door, backHome);
  std::string error;
  switch (door.nodeLock.Take(platform::CurrentDir(), error)) {
    case platform::DirectoryLock::LOCKED:
      return true;
    case platform::DirectoryLock::HELD_ELSEWHERE:
      return false;
    case platform::DirectoryLock::UNSUPPORTED:
      NoteForSysop(door, "work directory " + SysopPath(door, WorkDirText(door)) +
                             " cannot be locked (" + error +
                             "): a second door started on this node would not be kept out");
      return true;
  }
  return true;
}

void PrepareWorkDir(Door& door) {
  door.workDirEmptying.Wait();
  platform::DirectoryGuard backHome(HomeDirectory(door));
  EnterWorkDir(door, backHome);
  platform::DeleteByPattern("*.*");
}

void EmptyWorkDirLater(Door& door) {
  platform::DirectoryGuard backHome(HomeDirectory(door));
  EnterWorkDir(door, backHome);
  door.workDirEmptying.Start("*.*");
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

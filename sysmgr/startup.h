// KXSYSM's start-up: the screen's size, the configuration file, the board's
// conference names and KORVEX.USR with its first record.
#pragma once

#include <string>
#include <vector>

#include "sysmgr/system_manager.h"

namespace sysmgr {

// Runs the start-up with its messages; a start-up that cannot go on ends
// the run (SysmExit) after its message and wait.
void StartUp(SystemManager& s);

// The keys PCB and USER of the configuration file (later lines override
// earlier ones); an empty text when a key is missing.
struct SysmConfig {
  std::string pcbDir;
  std::string userDir;
};
SysmConfig ReadSysmConfig(const std::string& path);

// The board's conference names, 12 characters each, from PCBOARD.DAT in
// `pcbDir` (line 31, the conference file's base name) and the conference
// file, for conferences 0 to (file length - 16) div record size, and for
// no more than 500 of them. A file that is missing or unreadable gives what
// could be read (no names at all, or blank names); a conference the door would not load
// (a name without NUL, a record cut short) has a blank name.
std::vector<std::string> ReadBoardConferenceNames(const std::string& pcbDir);

}  // namespace sysmgr

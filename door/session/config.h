// The door's configuration (KORVEX.CFG) and message catalogue (KORVEX.MSG).
#pragma once

#include <string>

#include "doorfiles/door_config.h"

struct Door;

// A start-up failure before the port is open: the catalogue entry on the
// local screen, a 3-second pause (when `pause`), cursor to row 24 column 1,
// program end; `detail` says what failed on the sysop's line. Never returns.
[[noreturn]] void StartUpFailure(Door& door, CatalogueEntry entry, const std::string& detail,
                                 bool pause = true);

// A path for the sysop's line: as configured and as mapped to the host,
// relative host paths completed with the home directory.
std::string SysopPath(const Door& door, const std::string& path);

// Reads KORVEX.MSG from the home directory into the catalogue.
void LoadMessageCatalogue(Door& door);
// Reads the configuration file into DoorConfig; ends the program on a
// fatal configuration fault.
void ReadDoorConfig(Door& door, const std::string& fileName);
// Makes the work directory exist and empty, then returns home. A work
// directory that is the home, PCB or USER directory, or that the door cannot
// write, ends the start (catalogue entry 95).
void PrepareWorkDir(Door& door);
// PrepareWorkDir's emptying, done beside what follows: the files there now
// are deleted on a thread of their own, which every later use of the work
// directory waits for (PrepareWorkDir, a packet build, the end of the run).
void EmptyWorkDirLater(Door& door);
// Takes the node's lock, held for the whole run, on the work directory
// (made when missing, checked as PrepareWorkDir does); false when another
// door holds it. A file system without such locks is noted for the sysop.
bool TakeNodeLock(Door& door);
// The home directory without its final separator ("" before start-up).
// An operation that enters another directory holds a
// platform::DirectoryGuard(HomeDirectory(door)), which goes back on every
// way out; the endings go back with ReturnHome.
std::string HomeDirectory(const Door& door);
// Changes back to the home directory.
void ReturnHome(Door& door);
// Quiet existence test for one normal file.
bool FileExists(const std::string& path);

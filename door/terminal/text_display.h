// Sysop text files shown with page pauses, and the sysop chat.
#pragma once

#include <string>
#include <vector>

struct Door;

// The lines of a sysop text file, split as platform::SplitTextLines does;
// in multinode mode the file is opened shared under the open-retry guard.
std::vector<std::string> ReadDoorTextLines(Door& door, const std::string& path);
void ShowTextFile(Door& door, const std::string& path);
void SysopChat(Door& door);

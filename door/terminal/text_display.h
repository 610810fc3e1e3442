// Sysop text files shown with page pauses, and the sysop chat.
#pragma once

#include <string>

struct Door;

void ShowTextFile(Door& door, const std::string& path);
void SysopChat(Door& door);

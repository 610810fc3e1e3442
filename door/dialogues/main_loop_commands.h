// The notice for a command this version does not offer yet.
#pragma once

#include <string>

struct Door;

// Tells the caller that the named command is not available in this version.
void CommandNotAvailable(Door& door, const std::string& command);

// Commands of the prompt whose dialogues live in the settings subsystem, and
// the notice for a command this version does not offer yet.
#pragma once

#include <string>

struct Door;

// The option switches dialogue (command O, and a new caller's first visit).
void OptionsCommand(Door& door);
// The conference selection (command C).
void ConferenceCommand(Door& door);

// Tells the caller that the named command is not available in this version.
void CommandNotAvailable(Door& door, const std::string& command);

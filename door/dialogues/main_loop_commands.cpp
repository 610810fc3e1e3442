// The option and conference dialogues are not in this version yet: each
// tells the caller so and returns to the prompt.
#include "door/dialogues/main_loop_commands.h"

#include "door/session/door.h"
#include "door/terminal/output.h"

void CommandNotAvailable(Door& door, const std::string& command) {
  Print(door, "");
  Print(door, "@X0C  " + command + " is not available yet on this board.@X0F");
}

void OptionsCommand(Door& door) {
  CommandNotAvailable(door, "The options screen");
}

void ConferenceCommand(Door& door) {
  CommandNotAvailable(door, "Conference selection");
}

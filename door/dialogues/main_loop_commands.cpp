// The notice for a command this version does not offer yet.
#include "door/dialogues/main_loop_commands.h"

#include "door/session/door.h"
#include "door/terminal/output.h"

void CommandNotAvailable(Door& door, const std::string& command) {
  Print(door, "");
  Print(door, "@X0C  " + command + " is not available yet on this board.@X0F");
}

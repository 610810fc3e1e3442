// The download command. The packet build is not in this version yet: the
// caller is told so and goes back to the prompt.
#include "door/packet/packet_build.h"

#include "door/dialogues/main_loop_commands.h"
#include "door/session/door.h"

void BuildPacket(Door& door) {
  CommandNotAvailable(door, "Download");
}

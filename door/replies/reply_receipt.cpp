// The upload command. Reply receipt is not in this version yet: the caller
// is told so and goes back to the prompt.
#include "door/replies/reply_receipt.h"

#include "door/dialogues/main_loop_commands.h"
#include "door/session/door.h"

void ReceiveReplyPacket(Door& door) {
  CommandNotAvailable(door, "Upload");
}

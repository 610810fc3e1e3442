// Posting the replies of a received reply file into the message bases.
#pragma once

#include "platform/files.h"

struct Door;

// Posts every reply of the open reply file (its first block checked) into
// its conference's base, hands replies addressed to the door to the control
// messages, counts, logs and saves; returns to the command loop. A damaged
// reply ends the packet there: the replies before it stay posted.
void InsertReplies(Door& door, platform::DosFile& replyFile);

// Counts one reply packet: packetsUploaded, and every ULCREDIT-th packet
// one upload in the caller's USERS.SYS record.
void CountReplyPacket(Door& door);

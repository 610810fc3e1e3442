// The option command: the caller's packet switches, one key each, the
// packet size, the reset of all last-read pointers, and the ways on to the
// protocol choice, the exclusion list and the conference selection.
#pragma once

struct Door;

// Command O, and a new caller's first visit. Returns to the main command
// loop.
void OptionsCommand(Door& door);

enum ResetOutcome { RESET_DONE, RESET_DECLINED, RESET_TIMED_OUT };

// Option key R: sets the last-read pointer of every selected conference to
// its high message, to a date, or to a number of messages before the high
// message, and writes the pointers back into USERS.SYS. RESET_DECLINED when
// the caller chose none of the three.
ResetOutcome ResetAllLastRead(Door& door);

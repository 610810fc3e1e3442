// The caller's exclusion list: the test the scan applies to every candidate
// message, and the editor of the options screen.
#pragma once

#include "boardfiles/message_base.h"
#include "doorfiles/exclusion_file.h"

struct Door;

// True when one of the first `count` entries equals the message's fromName,
// toName or subject: all 25 characters, case-sensitive.
bool IsExcluded(const ExclusionTable& table, int count, const MessageHeader& header);

// The exclusion list editor (C, A, D, Q). Changes the caller's settings in
// memory and writes new records into KORVEX.BAN at once.
void EditExclusions(Door& door);

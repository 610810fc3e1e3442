// Posting messages into the open message base of CurrentConference.
#pragma once

#include <cstdint>

struct Door;

// Appends door.base.newHeader and door.base.newText as the next message;
// on return highMessage holds its number. In multinode mode the whole
// append runs under the base's write lock, with the base header re-read
// under it, so nodes posting at once never share a number or an index slot.
void AppendMessage(Door& door);
// Writes the index entry of message n pointing at the block where the next
// appended message starts.
void WriteIndexEntry(Door& door, int32_t n);
// Writes the 18 header bytes from the in-memory values.
void WriteBaseHeader(Door& door);
// Marks message r as replied: reply date and time, status " " -> "-",
// "*" -> "+".
void MarkReplied(Door& door, int32_t r);

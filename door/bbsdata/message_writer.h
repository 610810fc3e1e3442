// Posting messages into the open message base of CurrentConference.
#pragma once

#include <cstdint>

struct Door;

// The writers' lock on bytes 16 to 21 of the open message file, held in
// multinode mode (nothing in single-node mode) from construction to the end
// of its scope, on every way out. Taking it runs under the error rule of the
// operation in progress (error 70 when another node keeps it).
class MessageBaseLock {
 public:
  explicit MessageBaseLock(Door& door);
  ~MessageBaseLock();
  MessageBaseLock(const MessageBaseLock&) = delete;
  MessageBaseLock& operator=(const MessageBaseLock&) = delete;

 private:
  Door& door_;
  bool held_ = false;
};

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
// Marks message m as received by the caller: reply date and time, status
// "*" -> "+". Like the replied mark, the header is read again and written
// back under the writers' lock, and nothing else of it changes.
void MarkReceived(Door& door, int32_t m);

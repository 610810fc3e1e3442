// Posting messages into an open message base.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/bbsdata/message_base.h"
#include "platform/clock.h"
#include "platform/data_access.h"
#include "platform/error_policy.h"

// The writers' lock on bytes 16 to 21 of the open message file, held in
// multinode mode (nothing in single-node mode) from construction to the end
// of its scope, on every way out. Taking it waits up to the base's
// lockWaitSeconds on the access's clock, then counts as error 70 under its
// policy. Inside the scope of another lock on the same base it takes
// nothing again (the outer one keeps it until its own end).
class MessageBaseLock {
 public:
  MessageBaseLock(MessageBase& base, const platform::DataAccess& access);
  ~MessageBaseLock();
  MessageBaseLock(const MessageBaseLock&) = delete;
  MessageBaseLock& operator=(const MessageBaseLock&) = delete;

 private:
  MessageBase& base_;
  bool held_ = false;
};

// One message of a batch: its header with every field but messageNumber
// and blockCount filled, and its text. The post sets number and check (see
// PostedMessageCheck) before the first byte is written.
struct NewMessage {
  MessageHeader header{};
  std::string_view text;
  int32_t number = 0;
  uint64_t check = 0;
};

// What a post does beside its own writes, under the writers' lock.
struct PostSteps {
  // With markReplied the message each post's header refers to is marked as
  // replied by `replier` (see MarkReplied).
  bool markReplied = false;
  std::string_view replier;
  // Once every message of the batch has its number and check, before any
  // byte of them is written. A DosError thrown here fails the post as a
  // failed write would.
  std::function<void(const std::vector<NewMessage>& messages)> numbered;
  // Once the base header counts the batch (before the replied marks).
  std::function<void()> posted;
};

// Appends the messages, in order, under one hold of the writers' lock
// (multinode mode, with the base header read again under it, so nodes
// posting at once never share a number or an index slot); on return
// highMessage is the last one's number. The batch's blocks are written
// first, in one write, then their index entries, then the base header that
// counts them all, so a batch is whole or absent: when a write fails the
// message file is cut back to its length before, the index entries and the
// header get their old bytes back, and the error goes to the policy (a
// retry posts the whole batch afresh). A post that a killed writer left
// past the counted messages (its header never written) is cut off first.
void AppendMessages(MessageBase& base, const platform::DataAccess& access,
                    std::vector<NewMessage>& messages, const PostSteps& steps = {});
// AppendMessages of base.newHeader and base.newText alone; newHeader gets
// the number and block count it was posted with.
void AppendMessage(MessageBase& base, const platform::DataAccess& access,
                   const PostSteps& steps = {});
// A check of what a post wrote and later marks leave alone: the header
// without its status, reply date, time and status, active and echo flags,
// plus the text. Equal checks mean the same post, number included.
uint64_t PostedMessageCheck(const MessageHeader& header, std::string_view text);
// Whether the base counts message n and it is the post whose check is
// `check` (read under the writers' lock, header re-read, in multinode mode).
bool HoldsPostedMessage(MessageBase& base, const platform::DataAccess& access, int32_t n,
                        uint64_t check);
// Writes the index entry of message n pointing at the block where the next
// appended message starts.
void WriteIndexEntry(MessageBase& base, int32_t n, platform::ErrorPolicy& policy);
// Writes the 18 header bytes from the in-memory values.
void WriteBaseHeader(MessageBase& base, platform::ErrorPolicy& policy);
// Marks message r as replied by `replier`: reply date and time, status
// " " -> "-", "*" -> "+". A private or otherwise restricted message is left
// as it is unless it is addressed to the replier: someone else's answer
// says nothing about whether its addressee has read it. The header is
// written back in one write; when that fails its old bytes are put back
// before the error goes to the policy.
void MarkReplied(MessageBase& base, const platform::DataAccess& access, int32_t r,
                 std::string_view replier);
// The header bytes the received mark may change: status (byte 0) to the
// end of the reply time.
constexpr size_t RECEIVED_MARK_BYTES = MH_REPLY_TIME + 5;
// The reply time ("HH:MM") and date (YYMMDD) a received mark gives.
struct ReceivedMark {
  std::string time;
  int32_t date = 0;
};
ReceivedMark ReceivedMarkNow(platform::Clock& clock);
// Sets the received mark in `header`: reply date and time, status
// "*" -> "+".
void SetReceivedMark(MessageHeader& header, const ReceivedMark& mark);
// Marks message m as received by the caller: reply date and time, status
// "*" -> "+". Like the replied mark, the header is read again and written
// back under the writers' lock, and nothing else of it changes (a failed
// write is undone as for the replied mark).
void MarkReceived(MessageBase& base, bool multinode, int32_t m, platform::Clock& clock,
                  platform::ErrorPolicy& policy);
// The same mark on message m which the caller has just read from the base
// at `at` (its header `header`, as stored). In single-node mode no one
// else writes the base, so those bytes are marked there without reading
// anything again; in multinode mode the header is read again under the
// lock at `at`, or, when the header there is no longer message m's, where
// the index now says. Only the bytes that change are written, and nothing
// when the header already carries the mark.
void MarkReceived(MessageBase& base, bool multinode, int32_t m, MessageLocation at,
                  const MessageHeader& header, platform::Clock& clock,
                  platform::ErrorPolicy& policy);

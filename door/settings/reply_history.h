// KORVEX.DUP, beside KORVEX.USR: fingerprints of the replies posted lately,
// so that a reply packet uploaded again (a reader re-sends after a dropped
// transfer) does not post its replies twice. Shared by all nodes.
//
//   0 magic "KXDUP1" CR LF (8)   8 count u16 (slots in use)
//  10 next u16 (slot the next fingerprint takes)   12 generation u32
//  16 REPLY_HISTORY_SLOTS slots of 16 bytes: a ring of fingerprints
// Little-endian. A file that is missing, short or damaged is no history:
// it never refuses an upload, and the next record starts it afresh.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"

constexpr int REPLY_HISTORY_SLOTS = 2000;
constexpr int REPLY_HISTORY_HEADER = 16;
constexpr int REPLY_FINGERPRINT_BYTES = 16;
constexpr const char* REPLY_HISTORY_FILE_NAME = "KORVEX.DUP";
// How long a node waits for another node's hold on the file before it goes
// on without the history for that reply.
constexpr double REPLY_HISTORY_LOCK_SECONDS = 5;

using ReplyFingerprint = std::array<uint8_t, REPLY_FINGERPRINT_BYTES>;

// The fingerprint of a reply as posted: the caller, the conference, the
// addressee, the subject and the text.
ReplyFingerprint FingerprintReply(std::string_view callerName, int16_t conference,
                                  std::string_view toName, std::string_view subject,
                                  std::string_view text);

// The history file, open for one reply packet.
class ReplyHistory {
 public:
  // Opens or creates the file; false (no history) when that fails. The
  // clock times the waits for another node's hold.
  bool Open(const std::string& path, platform::Clock& clock);
  bool IsOpen() const { return file_.IsOpen(); }

  // Holds the whole file against other nodes from the check of one reply
  // to the record of it (a lock that cannot be had in time leaves the reply
  // unchecked). Released on every way out.
  class Hold {
   public:
    explicit Hold(ReplyHistory& history);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool held() const { return held_; }

   private:
    ReplyHistory& history_;
    bool held_ = false;
  };

  // Under a Hold: whether the fingerprint is in the history, and adding it
  // (the oldest one goes when the ring is full). Without a hold, or on a
  // file error, Contains is false and Record does nothing.
  bool Contains(const Hold& hold, const ReplyFingerprint& fingerprint);
  void Record(const Hold& hold, const ReplyFingerprint& fingerprint);

 private:
  // Brings the slots up to date with the file; false when it is damaged.
  bool Refresh();
  platform::DosFile file_;
  platform::Clock* clock_ = nullptr;
  std::vector<ReplyFingerprint> slots_;
  uint16_t next_ = 0;
  uint32_t generation_ = 0;
  bool loaded_ = false;
};

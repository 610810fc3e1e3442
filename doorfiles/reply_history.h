// KORVEX.DUP, beside KORVEX.USR: the replies posted lately, so that a reply
// packet uploaded again (a reader re-sends after a dropped transfer, or
// after the door was killed or the disk ran full) posts none of its replies
// twice and leaves none out. Shared by all nodes.
//
// Header, 64 bytes:
//   0 magic "KXDUP2" CR LF   8 generation u32   12 region u32 (offset of the
//   first entry)   16 kept u32 (entries the last compaction kept)   20 zero
// Entries, 64 bytes each, one after the other from `region` on:
//   0 fingerprint[16]   16 caller u64 (hash of the caller's name)
//  24 packet u32 (the caller's packet serial)   28 generation u32
//  32 message number i32   36 conference i16   38 zero[2]
//  40 post check u64 (what the post wrote, see PostedMessageCheck)
//  48 checksum u64 of bytes 0 to 47   56 state u8   57 zero[7]
// Little-endian. The entries end at the first one whose checksum or
// generation does not match, so an entry cut short by a kill or a full disk
// is no entry. An entry is written before the first byte of its post
// (state POSTING) and marked POSTED once the base counts the post; an entry
// still POSTING is settled against the base before anything else is posted
// into that conference. Compaction keeps every caller's last
// REPLY_HISTORY_PACKETS packets: it writes the kept entries where they do not
// overlap the live ones, then switches the header to them. A file that is
// missing, short, damaged or of an earlier layout is no history: it never
// refuses an upload, and the next post starts it afresh.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"

constexpr int REPLY_HISTORY_HEADER = 64;
constexpr int REPLY_HISTORY_ENTRY = 64;
constexpr int REPLY_FINGERPRINT_BYTES = 16;
constexpr const char* REPLY_HISTORY_FILE_NAME = "KORVEX.DUP";
// Each caller's replies of this many packets are kept.
constexpr uint32_t REPLY_HISTORY_PACKETS = 16;
// Compaction runs once the file holds this many entries and twice as many
// as the last compaction kept.
constexpr size_t REPLY_HISTORY_COMPACT_AT = 8192;
// How long a node waits for another node's hold on the file before it goes
// on without the history for that reply. A hold lasts one batch of posts,
// but a node that meets a fatal error keeps it through the ending's 4-second
// pause and the closing of its line; the wait outlasts that, and ends the
// moment the hold is let go.
constexpr double REPLY_HISTORY_LOCK_SECONDS = 30;

using ReplyFingerprint = std::array<uint8_t, REPLY_FINGERPRINT_BYTES>;

// 128 bits of the bytes (two FNV-1a hashes of different bases).
ReplyFingerprint FingerprintBytes(std::string_view bytes);

// A post whose entry says POSTING: whether the base holds it is still to be
// seen.
struct UnsettledPost {
  size_t entry = 0;
  int32_t number = 0;
  uint64_t check = 0;
};

// One post of a batch as Posting records it.
struct PostingEntry {
  ReplyFingerprint fingerprint{};
  int32_t number = 0;
  uint64_t check = 0;
};

// The history file, open for one reply packet of one caller.
class ReplyHistory {
 public:
  // Opens or creates the file; false (no history) when that fails. With
  // `shared` (multinode mode) other nodes use the file at the same time:
  // each hold locks it and reads what they wrote; otherwise the file is
  // read once and never locked. The clock times the waits for another
  // node's hold; `compactAt` is the entry count from which compaction runs.
  bool Open(const std::string& path, std::string_view callerName, bool shared,
            platform::Clock& clock, size_t compactAt = REPLY_HISTORY_COMPACT_AT);
  bool IsOpen() const { return file_.IsOpen(); }

  // Holds the whole file against other nodes from the check of one reply
  // to the record of its post, and brings the entries up to date (a lock
  // that cannot be had in time leaves the reply unchecked). Released on
  // every way out.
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
    bool locked_ = true;
  };

  // Under a hold; without one, or on a damaged file, there is nothing.
  // The posts of `conference` whose entries still say POSTING.
  std::vector<UnsettledPost> Unsettled(const Hold& hold, int16_t conference) const;
  // Marks an unsettled post as posted or not posted.
  void Settle(const Hold& hold, const UnsettledPost& post, bool posted);
  // Whether a reply of this fingerprint was posted.
  bool Contains(const Hold& hold, const ReplyFingerprint& fingerprint) const;
  // Whether posts under this hold are recorded (a damaged file is started
  // afresh; an unreadable one, or none, records nothing).
  bool Recording(const Hold& hold) const { return hold.held() && (valid_ || damaged_); }
  // Records a post about to be written, with the number it gets and its
  // check; throws DosError when the entry cannot be written. Returns the
  // entry for Posted (none without a hold, or while the file cannot be
  // read).
  size_t Posting(const Hold& hold, const ReplyFingerprint& fingerprint, int16_t conference,
                 int32_t number, uint64_t check);
  // The same for a batch of posts into one conference, their entries
  // written in one go; returns the first one's entry (the others follow it).
  size_t Posting(const Hold& hold, int16_t conference, const std::vector<PostingEntry>& posts);
  // Marks the entry POSTED once the base counts its post. A failure here
  // leaves it POSTING, which the next upload settles against the base.
  void Posted(const Hold& hold, size_t entry);
  // The same for `count` entries from `first` on, in one write.
  void Posted(const Hold& hold, size_t first, size_t count);

 private:
  struct Entry {
    ReplyFingerprint fingerprint{};
    uint64_t caller = 0;
    uint32_t packet = 0;
    int32_t number = 0;
    int16_t conference = 0;
    uint64_t check = 0;
    uint8_t state = 0;
  };
  struct FingerprintHash {
    size_t operator()(const ReplyFingerprint& f) const;
  };

  // Reads the header and the entries written since the last look; false
  // when the file is no history.
  bool Refresh();
  void Reset(uint32_t generation, uint32_t region, uint32_t kept);
  void Add(const Entry& entry);
  void StartAfresh();
  void Compact();
  void WriteState(size_t entry, uint8_t state);
  // The entry's state in memory only.
  void NoteState(size_t entry, uint8_t state);
  void WritePosted(size_t first, size_t count);
  std::string EntryBytes(const Entry& entry, uint32_t generation) const;

  platform::DosFile file_;
  platform::Clock* clock_ = nullptr;
  bool shared_ = true;
  uint64_t caller_ = 0;
  uint32_t packet_ = 0;  // this packet's serial, 0 until its first post
  size_t compactAt_ = REPLY_HISTORY_COMPACT_AT;
  bool valid_ = false;
  bool damaged_ = false;  // not a history file: the next post starts it afresh
  uint32_t generation_ = 0, region_ = 0, kept_ = 0;
  std::vector<Entry> entries_;
  std::unordered_set<ReplyFingerprint, FingerprintHash> posted_;
  std::vector<size_t> posting_;  // entries still POSTING
  std::vector<uint8_t> buffer_;  // for catching up with the file
};

// The recent-replies history that keeps a re-sent packet from posting twice.
#include "door/settings/reply_history.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/errors.h"

namespace {

constexpr char MAGIC[8] = {'K', 'X', 'D', 'U', 'P', '1', '\r', '\n'};
constexpr int H_COUNT = 8;
constexpr int H_NEXT = 10;
constexpr int H_GENERATION = 12;

// FNV-1a, 64 bits, from a given basis.
struct Fnv {
  uint64_t h;
  void Add(std::string_view bytes) {
    for (char c : bytes) {
      // The cast keeps a negative char from spreading its sign into the upper bits. Fingerprints
      // are kept in the file, so any change to this step or its order stops the stored ones from
      // matching.
      h ^= uint8_t(c);
      h *= 1099511628211ULL;
    }
  }
};

}  // namespace

ReplyFingerprint FingerprintReply(std::string_view callerName, int16_t conference,
                                  std::string_view toName, std::string_view subject,
                                  std::string_view text) {
  // Each field with its length first, so that no two field lists give the
  // same bytes; two hashes of different bases make 128 bits.
  std::string bytes;
  auto field = [&](std::string_view f) {
    // The caller "A", conference 0 and addressee "BC" give "1:A1:02:BC", while "AB", 0 and "C"
    // give "2:AB1:01:C".
    bytes += std::to_string(f.size()) + ":";
    bytes.append(f);
  };
  field(callerName);
  field(std::to_string(conference));
  field(toName);
  field(subject);
  field(text);
  Fnv a{14695981039346656037ULL}, b{0x84222325CBF29CE4ULL};
  a.Add(bytes);
  b.Add("korvex reply");
  b.Add(bytes);
  ReplyFingerprint out{};
  // Shifting puts the low byte first on any machine, a's hash in bytes 0 to 7 and b's in 8 to 15.
  for (size_t i = 0; i < 8; ++i) {
    out[i] = uint8_t(a.h >> (8 * i));
    out[8 + i] = uint8_t(b.h >> (8 * i));
  }
  return out;
}

bool ReplyHistory::Open(const std::string& path, platform::Clock& clock) {
  // Only the address is kept, so the clock must outlive the history's use of it.
  clock_ = &clock;
  try {
    file_ = platform::DosFile::Open(path, platform::Access::ReadWrite,
                                    platform::Sharing::Compatible, true);
  } catch (const platform::DosError&) {
    // With the file closed, every later Hold comes out not held, and Contains and Record then do
    // nothing.
    file_.Close();
    return false;
  }
  // The contents are not looked at here; the first Contains or Record under a hold reads them
  // through Refresh.
  loaded_ = false;
  return true;
}

ReplyHistory::Hold::Hold(ReplyHistory& history) : history_(history) {
  if (!history.file_.IsOpen()) return;
  try {
    // Only the 16 header bytes are locked, yet this guards the slots too, because each node takes
    // this same lock before it reads or writes them.
    history.file_.LockRange(0, REPLY_HISTORY_HEADER, REPLY_HISTORY_LOCK_SECONDS, *history.clock_);
    held_ = true;
  } catch (const platform::DosError&) {
  }
}

ReplyHistory::Hold::~Hold() {
  if (!held_) return;
  try {
    history_.file_.UnlockRange(0, REPLY_HISTORY_HEADER);
  } catch (const platform::DosError&) {
    // The lock goes with the file when it is closed.
  }
}

bool ReplyHistory::Refresh() {
  uint8_t header[REPLY_HISTORY_HEADER];
  size_t got = file_.ReadAt(0, header, sizeof header);
  if (got < sizeof header || std::memcmp(header, MAGIC, sizeof MAGIC) != 0) return false;
  const uint16_t count = platform::GetU16(header + H_COUNT);
  const uint16_t next = platform::GetU16(header + H_NEXT);
  const uint32_t generation = platform::GetU32(header + H_GENERATION);
  // Until the ring is full the next slot is the first free one.
  if (count > REPLY_HISTORY_SLOTS || next >= REPLY_HISTORY_SLOTS) return false;
  // A count of 5 with next at 9 would leave a gap of unused slots, so it is taken as damage. In a
  // full ring next may be any slot.
  if (count < REPLY_HISTORY_SLOTS && next != count) return false;
  // Record raises the generation with each write, so an equal one is taken to mean that the slots
  // in memory are current, which saves reading up to 32000 bytes.
  if (loaded_ && generation == generation_) return true;
  std::vector<uint8_t> bytes(size_t(count) * REPLY_FINGERPRINT_BYTES);
  got = bytes.empty() ? 0 : file_.ReadAt(REPLY_HISTORY_HEADER, bytes.data(), bytes.size());
  if (got < bytes.size()) return false;
  slots_.assign(count, ReplyFingerprint{});
  for (size_t i = 0; i < count; ++i)
    std::copy_n(&bytes[i * REPLY_FINGERPRINT_BYTES], REPLY_FINGERPRINT_BYTES, slots_[i].begin());
  // The members change only after the slots have been read in full, so a short file does not leave
  // them half updated.
  next_ = next;
  generation_ = generation;
  loaded_ = true;
  return true;
}

bool ReplyHistory::Contains(const Hold& hold, const ReplyFingerprint& fingerprint) {
  if (!hold.held()) return false;
  try {
    if (!Refresh()) {
      loaded_ = false;
      return false;
    }
  } catch (const platform::DosError&) {
    loaded_ = false;
    return false;
  }
  return std::find(slots_.begin(), slots_.end(), fingerprint) != slots_.end();
}

void ReplyHistory::Record(const Hold& hold, const ReplyFingerprint& fingerprint) {
  if (!hold.held()) return;
  try {
    // Refreshing first brings in other nodes' records, so the new one continues from their next
    // slot and generation.
    if (!Refresh()) {
      // Damaged or new: start afresh.
      slots_.clear();
      next_ = 0;
      generation_ = 0;
    }
    // While the ring is filling, this equals the slot count and the fingerprint is appended. The
    // 2000th goes to slot 1999 and next wraps to 0, so the 2001st replaces the oldest.
    const size_t at = next_;
    if (at < slots_.size())
      slots_[at] = fingerprint;
    else
      slots_.push_back(fingerprint);
    next_ = uint16_t((at + 1) % REPLY_HISTORY_SLOTS);
    generation_ += 1;
    uint8_t header[REPLY_HISTORY_HEADER];
    std::memcpy(header, MAGIC, sizeof MAGIC);
    platform::PutU16(header + H_COUNT, uint16_t(slots_.size()));
    platform::PutU16(header + H_NEXT, next_);
    platform::PutU32(header + H_GENERATION, generation_);
    // The slot first: a header that never got written leaves the old ring.
    file_.WriteAt(REPLY_HISTORY_HEADER + int64_t(at) * REPLY_FINGERPRINT_BYTES, fingerprint.data(),
                  fingerprint.size());
    file_.WriteAt(0, header, sizeof header);
    loaded_ = true;
  } catch (const platform::DosError&) {
    // Memory may now be ahead of the file, so the next Refresh must read the slots again.
    loaded_ = false;
  }
}

// The history of posted replies that keeps a re-sent packet from posting
// twice and a cut-off upload from losing a reply.
#include "doorfiles/reply_history.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/paths.h"

namespace {

constexpr char MAGIC[8] = {'K', 'X', 'D', 'U', 'P', '2', '\r', '\n'};
constexpr int H_GENERATION = 8;
constexpr int H_REGION = 12;
constexpr int H_KEPT = 16;

constexpr int E_FINGERPRINT = 0;
constexpr int E_CALLER = 16;
constexpr int E_PACKET = 24;
constexpr int E_GENERATION = 28;
constexpr int E_NUMBER = 32;
constexpr int E_CONFERENCE = 36;
constexpr int E_CHECK = 40;
constexpr int E_CHECKSUM = 48;
constexpr int E_STATE = 56;

constexpr uint8_t POSTING = 1;
constexpr uint8_t POSTED = 2;
constexpr uint8_t NOT_POSTED = 3;

// Entries read in one go while catching up with the file.
constexpr size_t READ_ENTRIES = 1024;

uint64_t Fnv(std::string_view bytes, uint64_t h = 14695981039346656037ULL) {
  for (char c : bytes) {
    h ^= uint8_t(c);
    h *= 1099511628211ULL;
  }
  return h;
}

void PutU64(uint8_t* at, uint64_t v) {
  platform::PutU32(at, uint32_t(v));
  platform::PutU32(at + 4, uint32_t(v >> 32));
}

uint64_t GetU64(const uint8_t* at) {
  return uint64_t(platform::GetU32(at)) | uint64_t(platform::GetU32(at + 4)) << 32;
}

uint64_t EntryChecksum(const uint8_t* entry) {
  return Fnv(std::string_view(reinterpret_cast<const char*>(entry), E_CHECKSUM),
             0x6B787475702D3245ULL);
}

}  // namespace

ReplyFingerprint FingerprintBytes(std::string_view bytes) {
  const uint64_t a = Fnv(bytes);
  const uint64_t b = Fnv(bytes, Fnv("korvex reply", 0x84222325CBF29CE4ULL));
  ReplyFingerprint out{};
  for (size_t i = 0; i < 8; ++i) {
    out[i] = uint8_t(a >> (8 * i));
    out[8 + i] = uint8_t(b >> (8 * i));
  }
  return out;
}

size_t ReplyHistory::FingerprintHash::operator()(const ReplyFingerprint& f) const {
  uint64_t h = 0;
  std::memcpy(&h, f.data(), sizeof h);
  return size_t(h);
}

bool ReplyHistory::Open(const std::string& path, std::string_view callerName, bool shared,
                        platform::Clock& clock, size_t compactAt) {
  clock_ = &clock;
  shared_ = shared;
  compactAt_ = compactAt;
  caller_ = Fnv(platform::UpperAscii(platform::TrimTrailingBlanks(callerName)));
  packet_ = 0;
  valid_ = false;
  damaged_ = false;
  Reset(0, 0, 0);
  try {
    file_ = platform::DosFile::Open(path, platform::Access::ReadWrite,
                                    platform::Sharing::Compatible, true);
  } catch (const platform::DosError&) {
    file_.Close();
    return false;
  }
  return true;
}

ReplyHistory::Hold::Hold(ReplyHistory& history) : history_(history) {
  if (!history.file_.IsOpen()) return;
  if (!history.shared_) {
    // One node alone: what it read once stays true.
    held_ = true;
    locked_ = false;
    if (history.valid_) return;
  } else {
    try {
      history.file_.LockRange(0, REPLY_HISTORY_HEADER, REPLY_HISTORY_LOCK_SECONDS, *history.clock_);
      held_ = true;
    } catch (const platform::DosError&) {
      return;
    }
  }
  try {
    history.valid_ = history.Refresh();
    history.damaged_ = !history.valid_;
  } catch (const platform::DosError&) {
    // Unreadable for now: no history for this reply, but nothing of the
    // file is thrown away either.
    history.valid_ = false;
    history.damaged_ = false;
  }
}

ReplyHistory::Hold::~Hold() {
  if (!held_ || !locked_) return;
  try {
    history_.file_.UnlockRange(0, REPLY_HISTORY_HEADER);
  } catch (const platform::DosError&) {
    // The lock goes with the file when it is closed.
  }
}

void ReplyHistory::Reset(uint32_t generation, uint32_t region, uint32_t kept) {
  generation_ = generation;
  region_ = region;
  kept_ = kept;
  entries_.clear();
  posted_.clear();
  posting_.clear();
}

void ReplyHistory::Add(const Entry& entry) {
  if (entry.state == POSTED) posted_.insert(entry.fingerprint);
  if (entry.state == POSTING) posting_.push_back(entries_.size());
  entries_.push_back(entry);
}

bool ReplyHistory::Refresh() {
  uint8_t header[REPLY_HISTORY_HEADER];
  if (file_.ReadAt(0, header, sizeof header) < sizeof header) return false;
  if (std::memcmp(header, MAGIC, sizeof MAGIC) != 0) return false;
  const uint32_t generation = platform::GetU32(header + H_GENERATION);
  const uint32_t region = platform::GetU32(header + H_REGION);
  const uint32_t kept = platform::GetU32(header + H_KEPT);
  // Entries start inside the file: a region beyond its end would have the
  // next entry written gigabytes out.
  if (region < REPLY_HISTORY_HEADER || int64_t(region) > file_.Size()) return false;
  // Another node compacted or started afresh: everything is read again.
  if (!valid_ || generation != generation_ || region != region_) Reset(generation, region, kept);
  std::vector<uint8_t>& bytes = buffer_;
  bytes.resize(READ_ENTRIES * REPLY_HISTORY_ENTRY);
  for (bool more = true; more;) {
    const int64_t at = int64_t(region_) + int64_t(entries_.size()) * REPLY_HISTORY_ENTRY;
    const size_t got = file_.ReadAt(at, bytes.data(), bytes.size());
    size_t whole = got / REPLY_HISTORY_ENTRY;
    more = whole == READ_ENTRIES;
    for (size_t i = 0; i < whole; ++i) {
      const uint8_t* e = &bytes[i * REPLY_HISTORY_ENTRY];
      if (GetU64(e + E_CHECKSUM) != EntryChecksum(e) ||
          platform::GetU32(e + E_GENERATION) != generation_) {
        more = false;
        break;
      }
      Entry entry;
      std::copy_n(e + E_FINGERPRINT, REPLY_FINGERPRINT_BYTES, entry.fingerprint.begin());
      entry.caller = GetU64(e + E_CALLER);
      entry.packet = platform::GetU32(e + E_PACKET);
      entry.number = int32_t(platform::GetU32(e + E_NUMBER));
      entry.conference = platform::GetS16(e + E_CONFERENCE);
      entry.check = GetU64(e + E_CHECK);
      entry.state = e[E_STATE];
      Add(entry);
    }
  }
  // The kept entries are the first ones of the region, so never more than
  // it holds; a larger count (damaged) would put compaction off for good,
  // and counts as none.
  if (kept_ > entries_.size()) kept_ = 0;
  return true;
}

std::vector<UnsettledPost> ReplyHistory::Unsettled(const Hold& hold, int16_t conference) const {
  std::vector<UnsettledPost> out;
  if (!hold.held() || !valid_) return out;
  for (size_t i : posting_) {
    const Entry& e = entries_[i];
    if (e.state == POSTING && e.conference == conference) out.push_back({i, e.number, e.check});
  }
  return out;
}

bool ReplyHistory::Contains(const Hold& hold, const ReplyFingerprint& fingerprint) const {
  return hold.held() && valid_ && posted_.count(fingerprint) > 0;
}

void ReplyHistory::WriteState(size_t entry, uint8_t state) {
  const int64_t at = int64_t(region_) + int64_t(entry) * REPLY_HISTORY_ENTRY + E_STATE;
  file_.WriteAt(at, &state, 1);
  NoteState(entry, state);
}

void ReplyHistory::NoteState(size_t entry, uint8_t state) {
  Entry& e = entries_[entry];
  e.state = state;
  if (state == POSTED) posted_.insert(e.fingerprint);
  posting_.erase(std::remove(posting_.begin(), posting_.end(), entry), posting_.end());
}

void ReplyHistory::Settle(const Hold& hold, const UnsettledPost& post, bool posted) {
  if (!hold.held() || !valid_ || post.entry >= entries_.size()) return;
  const uint8_t state = posted ? POSTED : NOT_POSTED;
  try {
    WriteState(post.entry, state);
  } catch (const platform::DosError&) {
    // Still POSTING in the file: settled again next time, the same way.
    // This packet goes by what the base said, so a reply the base holds is
    // not posted again.
    NoteState(post.entry, state);
  }
}

void ReplyHistory::Posted(const Hold& hold, size_t entry) {
  Posted(hold, entry, 1);
}

void ReplyHistory::WritePosted(size_t first, size_t count) {
  // The entries are written again whole, their other bytes as they stand,
  // so a write cut short leaves each entry POSTING or POSTED.
  std::string bytes;
  bytes.reserve(count * REPLY_HISTORY_ENTRY);
  for (size_t i = first; i < first + count; ++i) {
    Entry e = entries_[i];
    e.state = POSTED;
    bytes += EntryBytes(e, generation_);
  }
  file_.WriteAt(int64_t(region_) + int64_t(first) * REPLY_HISTORY_ENTRY, bytes.data(),
                bytes.size());
  for (size_t i = first; i < first + count; ++i) {
    entries_[i].state = POSTED;
    posted_.insert(entries_[i].fingerprint);
  }
  posting_.erase(std::remove_if(posting_.begin(), posting_.end(),
                                [&](size_t i) { return i >= first && i < first + count; }),
                 posting_.end());
}

void ReplyHistory::Posted(const Hold& hold, size_t first, size_t count) {
  if (!hold.held() || !valid_ || first >= entries_.size() || count > entries_.size() - first)
    return;
  try {
    if (count == 1)
      WriteState(first, POSTED);
    else
      WritePosted(first, count);
  } catch (const platform::DosError&) {
  }
}

std::string ReplyHistory::EntryBytes(const Entry& entry, uint32_t generation) const {
  std::string bytes(REPLY_HISTORY_ENTRY, '\0');
  auto* e = reinterpret_cast<uint8_t*>(bytes.data());
  std::copy(entry.fingerprint.begin(), entry.fingerprint.end(), e + E_FINGERPRINT);
  PutU64(e + E_CALLER, entry.caller);
  platform::PutU32(e + E_PACKET, entry.packet);
  platform::PutU32(e + E_GENERATION, generation);
  platform::PutU32(e + E_NUMBER, uint32_t(entry.number));
  platform::PutS16(e + E_CONFERENCE, entry.conference);
  PutU64(e + E_CHECK, entry.check);
  PutU64(e + E_CHECKSUM, EntryChecksum(e));
  e[E_STATE] = entry.state;
  return bytes;
}

void ReplyHistory::StartAfresh() {
  // Emptied first: a kill before the header is written leaves a file that
  // is no history, never one whose old entries read as new.
  const uint32_t generation = generation_ + 1;
  file_.Truncate(0);
  uint8_t header[REPLY_HISTORY_HEADER] = {};
  std::memcpy(header, MAGIC, sizeof MAGIC);
  platform::PutU32(header + H_GENERATION, generation);
  platform::PutU32(header + H_REGION, REPLY_HISTORY_HEADER);
  file_.WriteAt(0, header, sizeof header);
  Reset(generation, REPLY_HISTORY_HEADER, 0);
  valid_ = true;
}

void ReplyHistory::Compact() {
  std::unordered_map<uint64_t, uint32_t> lastPacket;
  for (const Entry& e : entries_) lastPacket[e.caller] = std::max(lastPacket[e.caller], e.packet);
  std::vector<Entry> kept;
  for (const Entry& e : entries_) {
    if (e.state == NOT_POSTED) continue;
    // An unsettled post stays until the base has been asked about it.
    if (e.state == POSTING || e.packet + REPLY_HISTORY_PACKETS > lastPacket[e.caller])
      kept.push_back(e);
  }
  if (kept.size() == entries_.size()) {
    // Nothing to drop: only the count to wait for until the next try.
    uint8_t count[4];
    platform::PutU32(count, uint32_t(kept.size()));
    try {
      file_.WriteAt(H_KEPT, count, sizeof count);
    } catch (const platform::DosError&) {
    }
    kept_ = uint32_t(kept.size());
    return;
  }
  const uint32_t generation = generation_ + 1;
  std::string bytes;
  bytes.reserve(kept.size() * REPLY_HISTORY_ENTRY);
  for (const Entry& e : kept) bytes += EntryBytes(e, generation);
  // Where the kept entries overlap nothing live: in front of the live
  // entries when they fit there, else behind them.
  const int64_t end = int64_t(region_) + int64_t(entries_.size()) * REPLY_HISTORY_ENTRY;
  const bool front = REPLY_HISTORY_HEADER + int64_t(bytes.size()) <= int64_t(region_);
  const int64_t at = front ? REPLY_HISTORY_HEADER : end;
  try {
    file_.WriteAt(at, bytes.data(), bytes.size());
    uint8_t header[REPLY_HISTORY_HEADER] = {};
    std::memcpy(header, MAGIC, sizeof MAGIC);
    platform::PutU32(header + H_GENERATION, generation);
    platform::PutU32(header + H_REGION, uint32_t(at));
    platform::PutU32(header + H_KEPT, uint32_t(kept.size()));
    // The switch: before it the old entries count, after it the kept ones.
    file_.WriteAt(0, header, sizeof header);
  } catch (const platform::DosError&) {
    return;  // the live entries are untouched; compaction waits for room
  }
  Reset(generation, uint32_t(at), uint32_t(kept.size()));
  for (const Entry& e : kept) Add(e);
  if (front) {
    try {
      file_.Truncate(at + int64_t(bytes.size()));
    } catch (const platform::DosError&) {
      // The old entries behind are of an older generation: no entries.
    }
  }
}

size_t ReplyHistory::Posting(const Hold& hold, const ReplyFingerprint& fingerprint,
                             int16_t conference, int32_t number, uint64_t check) {
  return Posting(hold, conference, {{fingerprint, number, check}});
}

size_t ReplyHistory::Posting(const Hold& hold, int16_t conference,
                             const std::vector<PostingEntry>& posts) {
  if (!hold.held() || (!valid_ && !damaged_) || posts.empty()) return SIZE_MAX;
  if (!valid_) StartAfresh();
  if (entries_.size() >= compactAt_ && entries_.size() >= 2 * size_t(kept_)) Compact();
  if (packet_ == 0) {
    // The caller's packets are counted in the history itself.
    for (const Entry& e : entries_)
      if (e.caller == caller_) packet_ = std::max(packet_, e.packet);
    packet_ += 1;
  }
  std::vector<Entry> added;
  std::string bytes;
  bytes.reserve(posts.size() * REPLY_HISTORY_ENTRY);
  for (const PostingEntry& post : posts) {
    Entry entry;
    entry.fingerprint = post.fingerprint;
    entry.caller = caller_;
    entry.packet = packet_;
    entry.number = post.number;
    entry.conference = conference;
    entry.check = post.check;
    entry.state = POSTING;
    bytes += EntryBytes(entry, generation_);
    added.push_back(entry);
  }
  const size_t first = entries_.size();
  file_.WriteAt(int64_t(region_) + int64_t(first) * REPLY_HISTORY_ENTRY, bytes.data(),
                bytes.size());
  for (const Entry& entry : added) Add(entry);
  return first;
}

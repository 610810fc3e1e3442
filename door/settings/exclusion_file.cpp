// Reading and writing KORVEX.BAN records.
#include "door/settings/exclusion_file.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/errors.h"

namespace {

// Record 1 is never written: its bytes serve as the appenders' lock.
constexpr int64_t APPEND_LOCK_OFFSET = 0;
constexpr int64_t APPEND_LOCK_LENGTH = BAN_RECORD;

using platform::WithRetry;

// Releases the appenders' lock on every way out.
struct AppendLock {
  platform::DosFile& file;
  bool held = false;
  // Taken in multinode mode only.
  AppendLock(platform::DosFile& f, const platform::DataAccess& access, double wait) : file(f) {
    if (!access.multinode) return;
    WithRetry(access.policy,
              [&] { file.LockRange(APPEND_LOCK_OFFSET, APPEND_LOCK_LENGTH, wait, access.clock); });
    held = true;
  }
  ~AppendLock() {
    if (!held) return;
    try {
      file.UnlockRange(APPEND_LOCK_OFFSET, APPEND_LOCK_LENGTH);
    } catch (const platform::DosError&) {
      // The lock goes with the file when it is closed.
    }
  }
};

}  // namespace

ExclusionRecordBytes EncodeExclusionRecord(const ExclusionEntry& entry) {
  ExclusionRecordBytes b{};
  platform::PutS16(&b[BAN_RECORD_NUMBER], entry.recordNumber);
  platform::PutField(&b[BAN_TEXT], BAN_TEXT_WIDTH, entry.text);
  return b;
}

ExclusionEntry DecodeExclusionRecord(const uint8_t* b) {
  return {platform::GetS16(&b[BAN_RECORD_NUMBER]),
          platform::GetField(&b[BAN_TEXT], BAN_TEXT_WIDTH)};
}

int ExclusionCount(const userfile::UserSettings& settings) {
  return std::clamp<int>(settings.exclusionCount, 0, userfile::EXCLUSION_SLOTS);
}

platform::DosFile OpenExclusionFile(const std::string& path, const platform::DataAccess& access) {
  return platform::OpenWithRetry(access, path, platform::Access::ReadWrite,
                                 platform::Sharing::DenyNone, true);
}

ExclusionTable ReadExclusions(platform::DosFile& file, const userfile::UserSettings& settings,
                              platform::ErrorPolicy& policy) {
  ExclusionTable table{};
  int count = ExclusionCount(settings);
  for (int i = 0; i < count; ++i) {
    int16_t r = settings.exclusionEntries[size_t(i)];
    if (r < 2) continue;  // record 1 is never written
    ExclusionRecordBytes b{};
    size_t got = WithRetry(
        policy, [&] { return file.ReadAt(int64_t(r - 1) * BAN_RECORD, b.data(), b.size()); });
    if (got < b.size()) {
      table[size_t(i)].recordNumber = r;  // beyond the end of the file: no text
      continue;
    }
    table[size_t(i)] = DecodeExclusionRecord(b.data());
  }
  return table;
}

ExclusionTable LoadExclusions(const std::string& path, const userfile::UserSettings& settings,
                              const platform::DataAccess& access) {
  if (ExclusionCount(settings) == 0) return {};
  platform::DosFile file = OpenExclusionFile(path, access);
  return ReadExclusions(file, settings, access.policy);
}

int16_t WriteNewExclusion(platform::DosFile& file, int16_t slotMark, const std::string& text,
                          const platform::DataAccess& access, double lockWaitSeconds) {
  platform::ErrorPolicy& policy = access.policy;
  AppendLock held(file, access, lockWaitSeconds);
  int64_t p;
  if (slotMark <= -2) {
    p = int64_t(-int64_t(slotMark) - 1) * BAN_RECORD;
  } else {
    // A file whose length is no whole number of records (damaged) gets the
    // new record at the next record boundary, so its number says where it is.
    int64_t length = WithRetry(policy, [&] { return file.Size(); });
    p = std::max<int64_t>((length + BAN_RECORD - 1) / BAN_RECORD * BAN_RECORD, BAN_RECORD);
  }
  int64_t r = p / BAN_RECORD + 1;
  if (r > INT16_MAX) throw platform::DosError(platform::ERR_OVERFLOW, "KORVEX.BAN is full");
  ExclusionRecordBytes b = EncodeExclusionRecord({int16_t(r), text});
  WithRetry(policy, [&] { file.WriteAtOrRestore(p, b.data(), b.size()); });
  return int16_t(r);
}

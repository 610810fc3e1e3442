// KORVEX.BAN, the exclusion file shared by all callers, and the caller's
// table of excluded names and subjects.
//
// Record r (r >= 1) is the 27 bytes at offset (r - 1) x 27:
//   0 record number, signed 16-bit LE (r itself)   2 text[25], upper case,
//   blank padded
// Record 1 is never written: the first record goes to offset 27, so that -1
// can mark a never-used slot of the caller's exclusionEntries.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/data_access.h"
#include "platform/error_policy.h"
#include "platform/files.h"
#include "userfile/user_settings.h"

constexpr int BAN_RECORD = 27;
constexpr int BAN_RECORD_NUMBER = 0;
constexpr int BAN_TEXT = 2;
constexpr int BAN_TEXT_WIDTH = 25;
constexpr const char* BAN_FILE_NAME = "KORVEX.BAN";

// One entry of the caller's table. An empty text is an entry whose record
// could not be read; it never matches a message.
struct ExclusionEntry {
  int16_t recordNumber = 0;
  std::string text;  // 25 characters, or empty
};

using ExclusionTable = std::array<ExclusionEntry, userfile::EXCLUSION_SLOTS>;
using ExclusionRecordBytes = std::array<uint8_t, BAN_RECORD>;

ExclusionRecordBytes EncodeExclusionRecord(const ExclusionEntry& entry);
ExclusionEntry DecodeExclusionRecord(const uint8_t* bytes);

// exclusionCount as the door takes it: 0 to 10.
int ExclusionCount(const userfile::UserSettings& settings);

// Opens KORVEX.BAN for reading and writing, created empty when missing;
// shared in multinode mode.
platform::DosFile OpenExclusionFile(const std::string& path, const platform::DataAccess& access);

// The records named by slots 1 to exclusionCount. A slot naming no record
// of the file (beyond its end, or not a record number) gives an empty entry.
ExclusionTable ReadExclusions(platform::DosFile& file, const userfile::UserSettings& settings,
                              platform::ErrorPolicy& policy);
// Opens the file and reads the caller's entries (none when the count is 0).
ExclusionTable LoadExclusions(const std::string& path, const userfile::UserSettings& settings,
                              const platform::DataAccess& access);

// Writes a new entry for the free slot mark `slotMark` (-1: a new record at
// the end of the file, 27 on an empty file; -r: record r again) and returns
// its record number. In multinode mode the file is held (waiting up to
// lockWaitSeconds on the access's clock for another node) from reading its length to
// writing the record, so two nodes appending at once get different records.
// A write that fails leaves the file as it was (its old length, the old
// bytes of a reused record).
int16_t WriteNewExclusion(platform::DosFile& file, int16_t slotMark, const std::string& text,
                          const platform::DataAccess& access, double lockWaitSeconds = 5);

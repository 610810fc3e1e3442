/*
 * Judges a message base from the bytes on disk, reading the message file and its .NDX whole before
 * looking at any entry. The check goes from header to index to records, and each step relies on
 * the bounds proved by the one before, so the first problem found ends it. The text count walks
 * the same index but steps over entries it cannot follow, so it gives a tally even for a damaged
 * base.
 */
#include "testsupport/base_check.h"

#include <algorithm>
#include <vector>

#include "testsupport/file_bytes.h"
#include "testsupport/message_base_writer.h"

namespace testsupport {

namespace {

int32_t MbfAt(const std::string& bytes, size_t at) {
  return WholeOfMbf(reinterpret_cast<const uint8_t*>(&bytes[at]));
}

}  // namespace

std::string CheckMessageBase(const std::string& path) {
  const std::string file = ReadFileBytes(path);
  const std::string index = ReadFileBytes(path + ".NDX");
  if (file.size() < 18) return "message file shorter than its header";
  const int32_t high = MbfAt(file, 0), low = MbfAt(file, 4), active = MbfAt(file, 8);
  // Low 1 and high 3 count 3 messages, so 12 index bytes are needed; low 1 and high 0 is an empty
  // base and counts none.
  const int64_t counted = low >= 1 && high >= low ? int64_t(high) - low + 1 : 0;
  if (int64_t(index.size()) < counted * 4)
    return "index holds " + std::to_string(index.size() / 4) + " entries for " +
           std::to_string(counted) + " messages";
  // Spare entries past highMessage may exist as long as they are zero.
  for (size_t at = size_t(counted) * 4; at + 4 <= index.size(); at += 4)
    if (MbfAt(index, at) != 0)
      return "index entry of message " + std::to_string(low + int64_t(at / 4)) +
             " above highMessage " + std::to_string(high);
  struct Record {
    int64_t begin, end;
    int32_t number;
  };
  std::vector<Record> records;
  int32_t activeSeen = 0;
  for (int64_t i = 0; i < counted; ++i) {
    const int32_t m = int32_t(low + i);
    const int32_t block = MbfAt(index, size_t(i) * 4);
    if (block == 0) continue;
    // Blocks count from 1 and the first belongs to the base header, so the lowest valid message
    // block, 2, begins at offset BLOCK.
    const int64_t begin = int64_t(block - 1) * BLOCK;
    if (block < 2 || begin + BLOCK > int64_t(file.size()))
      return "message " + std::to_string(m) + " indexed at block " + std::to_string(block) +
             " outside the file";
    // Safe to read only because the check above proved that the whole header block lies inside the
    // file.
    if (MbfAt(file, size_t(begin) + MH_NUMBER) != m)
      return "block " + std::to_string(block) + " does not hold message " + std::to_string(m);
    const int blocks = uint8_t(file[size_t(begin) + MH_BLOCKS]);
    const int64_t end = begin + int64_t(blocks) * BLOCK;
    if (blocks < 1 || end > int64_t(file.size()))
      return "message " + std::to_string(m) + " runs past the end of the file";
    if (uint8_t(file[size_t(begin) + MH_ACTIVE]) == 225) ++activeSeen;
    records.push_back({begin, end, m});
  }
  std::sort(records.begin(), records.end(),
            [](const Record& a, const Record& b) { return a.begin < b.begin; });
  // Gaps between records pass, overlaps do not: blocks 2 to 4 set reached to the end of block 4,
  // so a record beginning at block 4 is reported.
  int64_t reached = BLOCK;
  for (const Record& r : records) {
    if (r.begin < reached)
      return "message " + std::to_string(r.number) + " overlaps the record before it";
    reached = r.end;
  }
  if (int64_t(file.size()) > std::max<int64_t>(reached, BLOCK))
    return std::to_string(int64_t(file.size()) - reached) +
           " bytes after the last message the base counts";
  if (active != activeSeen)
    return "activeCount " + std::to_string(active) + " for " + std::to_string(activeSeen) +
           " active messages";
  return "";
}

std::map<std::string, int> IndexedTexts(const std::string& path) {
  std::map<std::string, int> texts;
  const std::string file = ReadFileBytes(path);
  const std::string index = ReadFileBytes(path + ".NDX");
  if (file.size() < 18) return texts;
  const int32_t high = MbfAt(file, 0), low = MbfAt(file, 4);
  for (int64_t m = std::max(low, 1); m <= high; ++m) {
    const size_t at = size_t(m - low) * 4;
    if (at + 4 > index.size()) break;
    const int32_t block = MbfAt(index, at);
    const int64_t begin = int64_t(block - 1) * BLOCK;
    if (block < 2 || begin + BLOCK > int64_t(file.size())) continue;
    const int blocks = uint8_t(file[size_t(begin) + MH_BLOCKS]);
    // The count includes the header block, hence one less for the text; a count of 0 gives an
    // empty text instead of a huge length.
    std::string text = file.substr(size_t(begin) + BLOCK, size_t(std::max(blocks - 1, 0)) * BLOCK);
    text.erase(text.find_last_not_of(' ') + 1);
    texts[text] += 1;
  }
  return texts;
}

}  // namespace testsupport

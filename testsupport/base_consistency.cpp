// The message base check of the crash and disk-full tests.
#include "testsupport/base_consistency.h"

#include <algorithm>
#include <set>

#include "testsupport/file_bytes.h"
#include "testsupport/message_base_writer.h"

namespace testsupport {

// Collects every problem instead of stopping at the first; only a file without a full header block
// or an impossible number range ends it early. Record overlaps, leftover bytes and activeCount are
// left to AppendedBaseProblems.
std::vector<std::string> BaseProblems(const std::string& messagePath) {
  std::vector<std::string> problems;
  const std::string file = ReadFileBytes(messagePath);
  const std::string ndx = ReadFileBytes(messagePath + ".NDX");
  if (file.size() < BLOCK) return {"the message file is shorter than its header block"};
  const StoredBaseHeader header = ReadStoredBaseHeader(messagePath);
  const int64_t low = header.lowMessage, high = header.highMessage;
  // lowMessage may be one above highMessage, as in an empty base with low 1 and high 0. Anything
  // beyond that makes the numbers worked out below meaningless.
  if (low > high + 1) {
    problems.push_back("lowMessage " + std::to_string(low) + " above highMessage " +
                       std::to_string(high) + " + 1");
    return problems;
  }
  // The division drops a partial block at the end, so a message reaching into it counts as running
  // past the file.
  const int64_t blocksInFile = int64_t(file.size()) / BLOCK;
  const int64_t entries = int64_t(ndx.size()) / 4;
  std::set<int32_t> used;
  for (int64_t i = 0; i < entries; ++i) {
    const int32_t block = WholeOfMbf(reinterpret_cast<const uint8_t*>(ndx.data()) + i * 4);
    const int64_t number = low + i;
    if (block == 0) continue;
    const std::string where =
        "message " + std::to_string(number) + " (block " + std::to_string(block) + ")";
    if (number > high) {
      problems.push_back("index entry for " + where + " above highMessage " + std::to_string(high));
      continue;
    }
    // Must come before the header is read below, since the pointer into the file is worked out
    // from this block number.
    if (block < 2 || block > blocksInFile) {
      problems.push_back(where + " lies outside the file's " + std::to_string(blocksInFile) +
                         " blocks");
      continue;
    }
    // Catches two entries naming the same first block; records that overlap from different first
    // blocks are found by AppendedBaseProblems.
    if (!used.insert(block).second) problems.push_back(where + " shares its block");
    // From the bytes read once: reading each message's file again would
    // make a base of thousands of messages cost seconds.
    const auto* message =
        reinterpret_cast<const uint8_t*>(file.data()) + int64_t(block - 1) * BLOCK;
    const int32_t held = WholeOfMbf(message + MH_NUMBER);
    const int blockCount = message[MH_BLOCKS];
    if (held != number) problems.push_back(where + " holds message " + std::to_string(held));
    // The header block is part of the count: block 5 with 3 blocks ends at block 7, which still
    // fits a file of 7 blocks.
    if (blockCount < 1 || block + blockCount - 1 > blocksInFile)
      problems.push_back(where + " runs past the end of the file (" + std::to_string(blockCount) +
                         " blocks)");
  }
  return problems;
}

namespace {

// The counted messages the index reaches: message position, end, number and
// whether active; in the order of the file.
struct Counted {
  // Byte offsets into the message file; end is one past the record's last byte and comes from its
  // stored block count, so it may lie beyond the file.
  int64_t begin, end;
  int32_t number;
  bool active;
};

// Leaves out entries that are zero or point outside the file, because BaseProblems already names
// the latter. Sorting by position lets the caller find overlaps in one pass, whatever order the
// index lists them in.
std::vector<Counted> CountedMessages(const std::string& file, const std::string& ndx) {
  std::vector<Counted> out;
  if (file.size() < BLOCK) return out;
  auto mbf = [](const std::string& bytes, size_t at) {
    return WholeOfMbf(reinterpret_cast<const uint8_t*>(&bytes[at]));
  };
  const int32_t high = mbf(file, 0), low = mbf(file, 4);
  // The position is still taken from low, so entry 0 belongs to message low even when the loop
  // starts at 1. The 64-bit counter can pass the largest 32-bit highMessage and end the loop.
  for (int64_t m = std::max(low, 1); m <= high; ++m) {
    const size_t at = size_t(m - low) * 4;
    if (at + 4 > ndx.size()) break;
    const int32_t block = mbf(ndx, at);
    const int64_t begin = int64_t(block - 1) * BLOCK;
    if (block < 2 || begin + BLOCK > int64_t(file.size())) continue;
    const int blocks = uint8_t(file[size_t(begin) + MH_BLOCKS]);
    out.push_back({begin, begin + int64_t(blocks) * BLOCK, int32_t(m),
                   uint8_t(file[size_t(begin) + MH_ACTIVE]) == 225});
  }
  std::sort(out.begin(), out.end(),
            [](const Counted& a, const Counted& b) { return a.begin < b.begin; });
  return out;
}

}  // namespace

// Adds to BaseProblems the rules for a base that is only appended to: records follow the header
// block without overlapping, nothing trails the last one, and activeCount matches the active
// records reached through the index.
std::vector<std::string> AppendedBaseProblems(const std::string& messagePath) {
  std::vector<std::string> problems = BaseProblems(messagePath);
  const std::string file = ReadFileBytes(messagePath);
  if (file.size() < BLOCK) return problems;
  int64_t reached = BLOCK;
  int32_t active = 0;
  for (const Counted& c : CountedMessages(file, ReadFileBytes(messagePath + ".NDX"))) {
    if (c.begin < reached)
      problems.push_back("message " + std::to_string(c.number) + " overlaps the record before it");
    // Keeps the furthest end seen, because a record may lie inside a longer one: after blocks 2 to
    // 6, one holding only block 3 must not pull the mark back and make blocks 4 to 6 look like
    // leftovers.
    reached = std::max(reached, c.end);
    active += c.active;
  }
  if (int64_t(file.size()) > reached)
    problems.push_back(std::to_string(int64_t(file.size()) - reached) +
                       " bytes after the last message the base counts");
  const int32_t activeCount = ReadStoredBaseHeader(messagePath).activeCount;
  if (activeCount != active)
    problems.push_back("activeCount " + std::to_string(activeCount) + " for " +
                       std::to_string(active) + " active messages");
  return problems;
}

// Two messages with the same text add up under one key, which is how a reply posted twice shows as
// 2.
std::map<std::string, int> IndexedTexts(const std::string& messagePath) {
  std::map<std::string, int> texts;
  const std::string file = ReadFileBytes(messagePath);
  for (const Counted& c : CountedMessages(file, ReadFileBytes(messagePath + ".NDX"))) {
    std::string text =
        file.substr(size_t(c.begin) + BLOCK, size_t(std::max<int64_t>(c.end - c.begin - BLOCK, 0)));
    // For a text of blanks alone the search returns npos, and adding 1 wraps to 0, so the whole
    // text is erased and counted under the empty key.
    text.erase(text.find_last_not_of(' ') + 1);
    texts[text] += 1;
  }
  return texts;
}

}  // namespace testsupport

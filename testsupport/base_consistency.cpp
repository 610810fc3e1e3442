// The message base check of the crash and disk-full tests.
#include "testsupport/base_consistency.h"

#include <set>

#include "testsupport/file_bytes.h"
#include "testsupport/message_base_writer.h"

namespace testsupport {

std::vector<std::string> BaseProblems(const std::string& messagePath) {
  std::vector<std::string> problems;
  const std::string file = ReadFileBytes(messagePath);
  const std::string ndx = ReadFileBytes(messagePath + ".NDX");
  if (file.size() < BLOCK) return {"the message file is shorter than its header block"};
  const StoredBaseHeader header = ReadStoredBaseHeader(messagePath);
  const int64_t low = header.lowMessage, high = header.highMessage;
  if (low > high + 1) {
    problems.push_back("lowMessage " + std::to_string(low) + " above highMessage " +
                       std::to_string(high) + " + 1");
    return problems;
  }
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
    if (block < 2 || block > blocksInFile) {
      problems.push_back(where + " lies outside the file's " + std::to_string(blocksInFile) +
                         " blocks");
      continue;
    }
    if (!used.insert(block).second) problems.push_back(where + " shares its block");
    const StoredMessage m = ReadStoredMessage(messagePath, block);
    if (m.number != number)
      problems.push_back(where + " holds message " + std::to_string(m.number));
    if (m.blockCount < 1 || block + m.blockCount - 1 > blocksInFile)
      problems.push_back(where + " runs past the end of the file (" + std::to_string(m.blockCount) +
                         " blocks)");
  }
  return problems;
}

}  // namespace testsupport

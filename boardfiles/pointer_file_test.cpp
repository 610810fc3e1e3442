// Reading the pointer file: whole entries only, never past the table.
#include "boardfiles/pointer_file.h"

#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"

namespace {

using platform::testing::TempDir;
using platform::testing::WriteFile;

// Little-endian bytes of v, written out by hand.
std::string Entry(uint32_t v) {
  // The braces build the string from a list of chars, so zero bytes stay in it: 7 gives 07 00 00
  // 00 and 0xFFFFFFFE gives FE FF FF FF.
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

int Load(const std::string& bytes, LastReadTable& table) {
  // Declared before the file, so the file is destroyed first and the directory after it.
  TempDir dir;
  WriteFile(dir / "KXTEST.PNT", bytes);
  platform::DosFile file = platform::DosFile::Open(dir / "KXTEST.PNT", platform::Access::Read,
                                                   platform::Sharing::Compatible);
  return ReadPointerFile(file, table);
}

TEST(ReadPointerFile, TakesWholeEntriesUpToConference500) {
  struct Case {
    const char* name;
    std::string bytes;
    int entries;
  };
  std::string long_file;
  for (uint32_t k = 0; k < 520; ++k) long_file += Entry(1000 + k);
  const Case cases[] = {
      {"empty", "", 0},
      {"10 bytes: conferences 0 and 1", Entry(7) + Entry(0xFFFFFFFE) + "\x05\x06", 2},
      {"3 bytes", "\x01\x02\x03", 0},
      {"520 entries", long_file, 501},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LastReadTable table;
    // A filler no case stores, so an entry the reader left alone can be told from one it set.
    table.fill(-99);
    EXPECT_EQ(Load(c.bytes, table), c.entries);
    for (int k = 0; k < int(table.size()); ++k) {
      // Only the 520-entry file is longer than 10 bytes; the two-entry case is checked after the
      // loop.
      if (k >= c.entries) {
        EXPECT_EQ(table[size_t(k)], -99) << k;
      } else if (c.bytes.size() > 10) {
        EXPECT_EQ(table[size_t(k)], 1000 + k) << k;
      }
    }
    if (c.entries == 2) {
      EXPECT_EQ(table[0], 7);
      EXPECT_EQ(table[1], -2);
    }
  }
}

}  // namespace

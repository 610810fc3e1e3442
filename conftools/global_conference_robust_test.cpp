// KXADD and KXDEL over damaged KORVEX.USR files and odd conference lists,
// seeded at random: a refused file is left untouched, and a pass changes
// only the conference bytes inside the records.
#include <gtest/gtest.h>

#include <sstream>

#include "conftools/global_conference.h"
#include "userfile/user_file_random.h"

using namespace userfile_fixture;

namespace {

std::string RandomList(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "0", "1",  "5", "38", "39", "40", "600", "32768", "99999999999999999999",
      ",", ",,", " ", "-3", "A",  ";"};
  std::string list;
  int n = Between(rng, 0, 8);
  for (int i = 0; i < n; ++i) list += Pick(rng, pieces);
  return list;
}

TEST(GlobalConferenceRobust, RandomFilesAndLists) {
  std::mt19937 rng(4242);
  TempDir dir;
  int aborted = 0, passed = 0;
  for (int round = 0; round < 300; ++round) {
    const Bytes before = RandomUserFile(rng);
    const std::string list = RandomList(rng);
    SCOPED_TRACE("round " + std::to_string(round) + ", list \"" + list + "\"");
    WriteFile(dir.File(), before);
    std::ostringstream out;
    conftools::RunGlobalConference(Between(rng, 0, 1) ? userfile::LIST_SELECT : userfile::LIST_DROP,
                                   list, out, false, dir.path);
    const Bytes after = ReadFile(dir.File());
    if (out.str().find("Program aborting") != std::string::npos) {
      ++aborted;
      ASSERT_EQ(after, before) << out.str();
      continue;
    }
    ++passed;
    ASSERT_TRUE(OnlyRecordsChanged(before, after));
    // Within the records only the conference bytes (251 on) may change.
    ASSERT_EQ(after.size(), before.size());
    int recordLength = Get16(before, 0);
    for (size_t i = 0; i < before.size(); ++i) {
      bool mapByte = i >= 16 && (i - 16) % size_t(recordLength) >= 251;
      if (!mapByte) {
        ASSERT_EQ(after[i], before[i]) << "byte " << i;
      }
    }
  }
  EXPECT_GT(aborted, 50);
  EXPECT_GT(passed, 50);
}

}  // namespace

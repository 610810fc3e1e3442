// The name search and the new-user append over damaged KORVEX.USR files,
// seeded at random. A damaged file is refused before anything is written;
// a sound one is written only within its header and records.
#include <gtest/gtest.h>

#include "userfile/user_file.h"
#include "userfile/user_file_random.h"

using namespace userfile;
using namespace userfile_fixture;

namespace {

TEST(UserFileRobust, RandomFilesThroughFindAndCreate) {
  std::mt19937 rng(32767);
  TempDir dir;
  const std::string path = dir.File();
  int refused = 0, searched = 0;
  for (int round = 0; round < 400; ++round) {
    const Bytes before = RandomUserFile(rng);
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFile(path, before);
    platform::DosFile file =
        platform::DosFile::Open(path, platform::Access::ReadWrite, platform::Sharing::Compatible);
    UserFileHeader header;
    try {
      header = PrepareUserFileHeader(file);
    } catch (const platform::DosError&) {
      file.Close();
      ++refused;
      ASSERT_EQ(ReadFile(path), before) << "a refused file was written";
      continue;
    }
    const Bytes prepared = ReadFile(path);
    ASSERT_TRUE(OnlyRecordsChanged(before, prepared));

    // The search alone never writes.
    for (int i = 0; i < 4; ++i) {
      const std::string& name = Pick(rng, RandomNames());
      try {
        UserLookup found = FindUser(file, header, name);
        if (found.record != 0) {
          EXPECT_LE(found.record, header.userCount);
          ReadUserRecord(file, header, found.record);
          EXPECT_EQ(ReadConferenceMap(file, header, found.record).size(),
                    size_t(header.highestConference) + 1);
        }
      } catch (const UserFileDamaged&) {
      }
      ASSERT_EQ(ReadFile(path), prepared);
    }

    const std::string& name = Pick(rng, RandomNames());
    UserLookup created;
    NewUserRecord fresh;
    fresh.settings.userName = name;
    fresh.settings.userName.resize(USER_NAME_LENGTH, ' ');
    fresh.map.assign(1000, 1);
    try {
      created = FindOrCreateUser(file, header, name, fresh);
    } catch (const platform::DosError&) {
      file.Close();
      ASSERT_EQ(ReadFile(path), prepared) << "a damaged tree was written";
      continue;
    }
    ++searched;
    if (created.created) {
      EXPECT_TRUE(OnlyRecordsChanged(prepared, ReadFile(path), 1));
      EXPECT_EQ(FindUser(file, header, name).record, header.userCount);
    } else {
      ASSERT_TRUE(OnlyRecordsChanged(prepared, ReadFile(path)));
    }
    file.Close();
  }
  // The seed reaches both kinds of file.
  EXPECT_GT(refused, 50);
  EXPECT_GT(searched, 50);
}

}  // namespace

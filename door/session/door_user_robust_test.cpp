// The door's load and save of the caller's record over damaged KORVEX.USR
// files, seeded at random: a refused file is left as it was, and a load and
// save write only the header, the records and (for a new caller) the one
// record appended.
#include <gtest/gtest.h>

#include "door/session/door.h"
#include "door/settings/door_user.h"
#include "testsupport/fake_clock.h"
#include "userfile/user_file_random.h"

using namespace userfile_fixture;

namespace {

TEST(DoorUserRobust, RandomFilesThroughLoadAndSave) {
  std::mt19937 rng(291);
  TempDir dir;
  testsupport::FakeClock clock{12, 22, 2026, 9 * 3600};
  int refused = 0, loaded = 0;
  for (int round = 0; round < 250; ++round) {
    const Bytes before = RandomUserFile(rng);
    const std::string& name = RandomNames()[size_t(Between(rng, 0, int(RandomNames().size()) - 1))];
    SCOPED_TRACE("round " + std::to_string(round) + ", caller \"" + name + "\"");
    WriteFile(dir.File(), before);
    Door door;
    door.clock = &clock;
    door.config.user = dir.path + "/";
    door.config.defaultConfs = "0,1,38,39,40,600,";
    door.session.callerName = name;
    door.session.callerName.resize(25, ' ');
    try {
      LoadUserSettings(door);
    } catch (const platform::DosError&) {
      ++refused;
      // Only the one-step header repair, made on opening, may have been
      // written before the tree was found damaged.
      Bytes after = ReadFile(dir.File());
      if (after.size() >= 4 && Get16(after, 2) == Get16(before, 2) - 1) {
        after[2] = before[2];
        after[3] = before[3];
      }
      ASSERT_EQ(after, before) << "a refused file was written";
      continue;
    }
    ++loaded;
    const Bytes afterLoad = ReadFile(dir.File());
    ASSERT_TRUE(OnlyRecordsChanged(before, afterLoad, door.user.newUser ? 1 : 0));
    EXPECT_GE(door.user.currentRecord, 1);
    EXPECT_EQ(door.user.conferenceMap.size(), size_t(door.user.highestConference) + 1);

    door.user.conferenceMap.resize(size_t(Between(rng, 0, 700)), 7);
    door.user.settings.exclusionCount = int16_t(Between(rng, -5, 20));
    try {
      SaveUserSettings(door.user, door.config, DataAccessOf(door));
    } catch (const platform::DosError&) {
    }
    // Saving rewrites the caller's record and nothing else.
    const Bytes afterSave = ReadFile(dir.File());
    ASSERT_EQ(afterSave.size(), afterLoad.size());
    const int length = Get16(afterLoad, 0);
    const size_t start = 16 + size_t(door.user.currentRecord - 1) * size_t(length);
    for (size_t i = 0; i < afterSave.size(); ++i) {
      if (i >= start && i < start + size_t(length)) continue;
      ASSERT_EQ(afterSave[i], afterLoad[i]) << "byte " << i << " outside the caller's record";
    }
  }
  EXPECT_GT(refused, 50);
  EXPECT_GT(loaded, 50);
}

}  // namespace

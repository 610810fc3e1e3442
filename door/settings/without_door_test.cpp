// The caller's KORVEX.USR record loaded and saved on the records alone,
// with no door around it.
#include <gtest/gtest.h>

#include "door/settings/door_config.h"
#include "door/settings/door_user.h"
#include "platform/test_temp_dir.h"
#include "testsupport/fake_clock.h"

namespace {

TEST(WithoutDoor, UserFileLoadCreateAndSave) {
  platform::testing::TempDir dir;
  DoorConfig config;
  config.user = dir.path + "/";
  config.defaultConfs = "1,3,";
  config.newUser = 66;
  // 9 * 3600 + 30 * 60 is 34200 seconds after midnight, the "09:30" expected below.
  testsupport::FakeClock clock(12, 22, 2026, 9 * 3600 + 30 * 60);
  platform::NoRetry policy;
  const platform::DataAccess access{false, clock, policy};

  DoorUserState user;
  LoadUserSettings(user, config, "NEW CALLER", access);
  EXPECT_TRUE(user.newUser);
  // The directory starts empty, so the first caller gets record 1.
  EXPECT_EQ(user.currentRecord, 1);
  EXPECT_EQ(user.settings.optionFlags, 66);
  EXPECT_EQ(user.settings.lastDate, "12-22-26");
  EXPECT_EQ(user.settings.lastTime, "09:30");
  EXPECT_EQ(user.maxConference, 39);
  // One byte for each conference from 0 to 39.
  ASSERT_EQ(user.conferenceMap.size(), 40u);
  EXPECT_EQ(user.conferenceMap[1] & 1, 1);
  // Conference 2 is not in "1,3,", so its byte keeps the zero it started with.
  EXPECT_EQ(user.conferenceMap[2], 0);

  user.settings.protocolLetter = 'Z';
  SaveUserSettings(user, config, access);

  // A fresh state, so the 'Z' can only have come from the file. The same name must find record 1
  // again and not create a second one.
  DoorUserState again;
  LoadUserSettings(again, config, "NEW CALLER", access);
  EXPECT_FALSE(again.newUser);
  EXPECT_EQ(again.currentRecord, 1);
  EXPECT_EQ(again.settings.protocolLetter, 'Z');
  EXPECT_EQ(again.conferenceMap, user.conferenceMap);
}

}  // namespace

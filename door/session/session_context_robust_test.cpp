// PCBOARD.SYS and USERS.SYS of every length and content, seeded at random:
// short files, random bytes, an areaCount the file does not hold. Reading
// and writing back must stay within the records and change no byte the
// door did not change; the whole set-up over such files ends cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "door/session/door.h"
#include "door/session/session_context.h"
#include "door/session/session_test_util.h"
#include "door/session/startup.h"
#include "platform/errors.h"
#include "testsupport/board_writer.h"
#include "testsupport/door_harness.h"

namespace {

using sessiontest::ReadBytes;
using sessiontest::ScopedHomeDir;
using sessiontest::WriteBytes;

int Between(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(Between(rng, 0, 3) == 0 ? 0 : rng());
  return bytes;
}

TEST(SessionContextRobust, RandomPcboardSys) {
  std::mt19937 rng(144);
  ScopedHomeDir home;
  for (int round = 0; round < 100; ++round) {
    size_t size =
        Between(rng, 0, 2) == 0 ? size_t(Between(rng, 0, 143)) : size_t(144 + Between(rng, 0, 60));
    std::vector<uint8_t> bytes = RandomBytes(rng, size);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(size) + " bytes");
    WriteBytes(home / "PCBOARD.SYS", bytes);
    testsupport::DoorHarness harness(false);
    ASSERT_EQ(harness.RunUntilExit([&] { LoadCallerSession(harness.door, home / "PCBOARD.SYS"); }),
              -1);
    const SessionContext& s = harness.door.session;
    EXPECT_EQ(s.firstName.size(), 15u);
    EXPECT_EQ(s.firstName.find('\0'), std::string::npos);
    EXPECT_EQ(s.connectSpeedField.size(), 5u);
    EXPECT_EQ(s.errorCorrected.size(), 2u);
    // Bytes beyond a short file read as zeros.
    for (size_t i = size; i < 144; ++i) EXPECT_EQ(s.pcbSys[i], 0) << i;
    SpeedClassOf(int(NumericValue(s.connectSpeedField)));
  }
}

TEST(SessionContextRobust, RandomUsersSysIsWrittenBackWithinItsRecords) {
  std::mt19937 rng(218);
  ScopedHomeDir home;
  const std::string path = home / "USERS.SYS";
  for (int round = 0; round < 120; ++round) {
    size_t size = size_t(Between(rng, 0, 1) ? Between(rng, 0, 300) : Between(rng, 300, 6000));
    std::vector<uint8_t> bytes = RandomBytes(rng, size);
    if (size >= 10) {
      const int counts[] = {0, 1, 3, 500, 501, 700, 65535};
      int count =
          Between(rng, 0, 2) == 0 ? counts[Between(rng, 0, 6)] : Between(rng, 0, int(size) / 4);
      bytes[8] = uint8_t(count);
      bytes[9] = uint8_t(count >> 8);
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(size) + " bytes");
    WriteBytes(path, bytes);
    testsupport::DoorHarness harness(false);
    Door& door = harness.door;
    door.session.usersSys =
        platform::DosFile::Open(path, platform::Access::ReadWrite, platform::Sharing::Compatible);
    ReadUsersSys(door);
    const SessionContext& s = door.session;
    size_t count = s.areaCount;
    EXPECT_EQ(s.registeredConfs.size(), count);
    EXPECT_EQ(s.lockedOutConfs.size(), count);
    EXPECT_EQ(s.confBits4.size(), count);
    EXPECT_EQ(s.lastReadExtra.size(), 4 * (count > 501 ? count - 501 : 0));

    // Written back unchanged: every byte the file had stays as it was; the
    // table runs on past a short file's end only with zeros.
    WriteUsersSys(door);
    std::vector<uint8_t> after = ReadBytes(path);
    size_t written = std::max<size_t>(258 + 4 * count, size);
    ASSERT_EQ(after.size(), written);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), after.begin()));
    for (size_t i = size; i < after.size(); ++i) ASSERT_EQ(after[i], 0) << i;
    door.session.usersSys.Close();
  }
}

// The set-up over a whole board whose PCBOARD.SYS is random bytes and whose
// USERS.SYS claims random area counts.
TEST(SessionContextRobust, SetUpOverRandomDoorFiles) {
  std::mt19937 rng(1993);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScopedHomeDir tmp;
    testsupport::BoardPlan plan;
    plan.sampleDoorFiles = true;
    plan.doorUser.present = Between(rng, 0, 1) == 1;
    testsupport::BoardPaths paths = testsupport::WriteBoard(tmp.path(), plan);
    setenv("KORVEX_DRIVE_C", paths.root.c_str(), 1);
    std::string catalogue;
    for (int n = 1; n <= 200; ++n) catalogue += "E" + std::to_string(n) + "\r\n";
    WriteBytes(paths.doorDir + "/KORVEX.MSG", catalogue);

    std::vector<uint8_t> sys = RandomBytes(rng, size_t(Between(rng, 0, 160)));
    if (sys.size() >= 23 && Between(rng, 0, 2) != 0) {
      std::copy_n("Local", 5, sys.begin() + 18);  // most calls stay local: no port to open
    }
    WriteBytes(paths.pcboardSys, sys);
    std::vector<uint8_t> users = ReadBytes(paths.usersSys);
    int count = Between(rng, 0, 3) == 0 ? 65535 : Between(rng, 0, 600);
    users[8] = uint8_t(count);
    users[9] = uint8_t(count >> 8);
    if (Between(rng, 0, 2) == 0) users.resize(size_t(Between(rng, 1, int(users.size()))));
    WriteBytes(paths.usersSys, users);

    if (chdir(paths.doorDir.c_str()) != 0) std::abort();
    auto harness = std::make_unique<testsupport::DoorHarness>(false);
    harness->door.session.localSession = false;
    int code = 0;
    try {
      code = harness->RunUntilExit([&] {
        StartUp(harness->door, "");
        PrepareSession(harness->door);
      });
    } catch (const platform::DosError&) {
      code = -2;  // a run-time error for the fatal-error handler
    }
    EXPECT_TRUE(code == -1 || code == 1 || code == -2) << code;
    if (code == -1) {
      const Door& door = harness->door;
      EXPECT_LE(door.user.maxConference, int(door.session.areaCount));
      EXPECT_LE(door.conference.table.size(), size_t(MAX_CONFERENCE_NUMBER));
    }
    harness.reset();
    if (chdir(tmp.path().c_str()) != 0) std::abort();
  }
  unsetenv("KORVEX_DRIVE_C");
}

}  // namespace

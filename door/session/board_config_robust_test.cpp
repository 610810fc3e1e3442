// PCBOARD.DAT and the conference file damaged at random: odd line ends,
// NUL bytes, overlong and missing lines; record sizes of every kind, records
// cut short or beyond the file's end, and USERS.SYS counts and bit fields
// that do not match the file. Each read ends cleanly or with the fatal
// ending, never with a crash or a read beyond a buffer.
#include <gtest/gtest.h>

#include <random>

#include "door/bbsdata/board_config.h"
#include "door/session/board_data_test_util.h"
#include "door/session/door.h"
#include "testsupport/door_harness.h"

namespace {

using bbsdata_test::TempDir;
using bbsdata_test::WriteFile;

int Between(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

TEST(BoardConfigRobust, RandomPcboardDat) {
  std::mt19937 rng(180);
  TempDir dir;
  const std::string ends[] = {"\r\n", "\r\n", "\r", "\n", std::string(1, '\0'), "\x1a"};
  for (int round = 0; round < 60; ++round) {
    std::string text;
    int lines = Between(rng, 170, 200);
    for (int i = 0; i < lines; ++i) {
      int kind = Between(rng, 0, 20);
      if (kind == 0) text += std::string(size_t(Between(rng, 1000, 70000)), 'L');
      if (kind == 1) text += std::string("\0\0", 2);
      if (kind == 2) text += "\x1b[2J@X1F";
      text += "LINE" + std::to_string(i);
      if (i + 1 < lines || Between(rng, 0, 1)) text += ends[Between(rng, 0, 5)];
    }
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFile(dir / "PCBOARD.DAT", text);
    testsupport::DoorHarness h(false);
    h.door.config.pcb = dir.path + "/";
    int code = h.RunUntilExit([&] { ReadBoardConfig(h.door); });
    EXPECT_TRUE(code == -1 || code == 1) << code;
    if (code == -1) {
      EXPECT_FALSE(ColourRestoreSequence(h.door.board).empty());
    }
  }
}

// A conference file of `records` records of `recordSize` bytes (the first
// 548 of each filled as the layout says, some fields left without NUL),
// cut to `cut` bytes when that is not negative.
std::string RandomConferenceFile(std::mt19937& rng, uint16_t recordSize, int records, int cut) {
  std::string bytes = {char(recordSize & 0xFF), char(recordSize >> 8)};
  for (int n = 0; n < records; ++n) {
    std::string record(recordSize, '\0');
    int kind = Between(rng, 0, 5);
    for (size_t i = 0; i < record.size() && kind == 0; ++i) record[i] = char(rng());
    if (kind > 1 && record.size() >= 548) {
      std::string name = kind == 2 ? std::string(14, 'N') : "CONF" + std::to_string(n);
      record.replace(0, std::min<size_t>(name.size(), 14), name.substr(0, 14));
      record[14] = char(Between(rng, 0, 2));
      record[18] = char(Between(rng, 0, 2));
      record[19] = char(Between(rng, 0, 2));
      record[20] = char(rng());
      record[21] = char(rng());
      std::string base = kind == 3 ? std::string(32, 'B') : "C:\\MSGS\\M" + std::to_string(n);
      record.replace(27, std::min<size_t>(base.size(), 32), base.substr(0, 32));
      for (int field : {123, 156, 358, 482}) record[size_t(field)] = char(Between(rng, 0, 255));
    }
    bytes += record;
  }
  if (cut >= 0 && size_t(cut) < bytes.size()) bytes.resize(size_t(cut));
  return bytes;
}

std::vector<uint8_t> RandomField(std::mt19937& rng) {
  std::vector<uint8_t> field(size_t(Between(rng, 0, 80)));
  for (uint8_t& b : field) b = uint8_t(rng());
  return field;
}

TEST(BoardConfigRobust, RandomConferenceFilesAndCounts) {
  std::mt19937 rng(548);
  TempDir dir;
  const uint16_t sizes[] = {0, 1, 2, 547, 548, 548, 549, 600, 1024, 65535};
  for (int round = 0; round < 120; ++round) {
    uint16_t recordSize = Between(rng, 0, 4) == 0 ? uint16_t(rng()) : sizes[Between(rng, 0, 9)];
    int records = recordSize > 4096 ? Between(rng, 0, 2) : Between(rng, 0, 30);
    int cut = Between(rng, 0, 2) == 0 ? Between(rng, 0, 2 + records * recordSize) : -1;
    std::string file = RandomConferenceFile(rng, recordSize, records, cut);
    SCOPED_TRACE("round " + std::to_string(round) + ", record size " + std::to_string(recordSize));
    WriteFile(dir / "CNAMES.@@@", file);

    testsupport::DoorHarness h(false);
    Door& door = h.door;
    door.board.conferenceFileBase = dir / "CNAMES";
    door.config.capitalize = Between(rng, 0, 1) ? "YES" : "";
    door.session.areaCount =
        uint16_t(Between(rng, 0, 3) == 0 ? rng() : size_t(Between(rng, 0, 40)));
    const int16_t highs[] = {-32768, -1, 0, 5, 39, 500, 501, 32767};
    door.user.maxConference = highs[Between(rng, 0, 7)];
    door.session.registeredConfs = RandomField(rng);
    door.session.lockedOutConfs = RandomField(rng);
    UsersSysRecordBytes record;
    for (uint8_t& b : record) b = uint8_t(rng());
    door.session.usersRecord = DecodeUsersSysRecord(record.data());

    int code = h.RunUntilExit([&] {
      OpenConferenceFile(door);
      BuildConferenceTable(door);
    });
    ASSERT_TRUE(code == -1 || code == 1) << code;
    if (code == 1) {
      EXPECT_TRUE(file.size() < 2 || recordSize < 548);
      continue;
    }
    const ConferenceState& c = door.conference;
    EXPECT_EQ(size_t(c.count), c.table.size());
    for (const ConferenceEntry& e : c.table) {
      EXPECT_GE(e.number, 0);
      EXPECT_LE(e.number, HighestConference(door.user.maxConference, door.session.areaCount));
      EXPECT_EQ(e.listName.size(), 13u);
    }
    // Any number, in range or not, loads or is absent.
    for (int n : {-32768, -1, 0, 1, records - 1, records, 500, 501, 32767}) {
      LoadConference(door.conference, door.lastRead, int16_t(n), door.errorPolicy);
      if (door.conference.current.present == 'X') {
        EXPECT_GE(n, 0);
        EXPECT_LT(n, records);
        EXPECT_EQ(door.conference.current.name.size(), 14u);
        EXPECT_EQ(door.conference.current.messageBase.size(), 32u);
      }
      StoreLastRead(door.conference.current, door.lastRead);
      IsConferenceAvailable(door.conference.current, RightsOf(door.session));
    }
  }
}

}  // namespace

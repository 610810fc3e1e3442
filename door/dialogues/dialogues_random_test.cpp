// Long seeded streams of random keys and words fed to the option and
// conference dialogues on a board with every kind of conference a caller
// may meet: whatever is typed, the door does not crash, and every mode and
// pointer it stores is one the caller could have chosen.
#include <gtest/gtest.h>

#include <random>

#include "door/dialogues/conference_command.h"
#include "door/dialogues/dialogue_fixture.h"
#include "door/dialogues/dialogue_input.h"
#include "door/dialogues/options_command.h"

namespace {

using dialogue_test::Conference;
using dialogue_test::DialogueFixture;
using dialogue_test::Plan;

constexpr int FORCED = 2;
constexpr uint16_t AREA_COUNT = 7;  // conference 8 lies above maxConference

// Which conferences the caller may read: the public ones that exist.
struct Expected {
  bool readable = false;
  int32_t high = 0;  // the highest pointer the caller can set
};

Plan RandomBoard(bool yoursOnly) {
  Plan plan;
  auto add = [&plan](const char* name, int32_t low, int32_t high) -> Conference& {
    Conference c;
    c.name = name;
    c.low = low;
    c.high = high;
    plan.conferences.push_back(c);
    return plan.conferences.back();
  };
  add("MAIN", 1, 20);
  add("GENERAL", 1000, 1020).firstDay = 20;
  add("FORCED", 5, 9);
  add("PRIVATE", 1, 30).isPublic = false;
  add("SECRET", 1, 30).requiredSecurity = 100;
  add("GONE", 1, 0).absent = true;
  add("NOBASE", 1, 10).writeBase = false;
  add("EMPTY", 1, 0);
  add("ABOVE", 1, 30);
  plan.areaCount = AREA_COUNT;
  plan.caller.lastRead = {3, 1010, 7, 12, 4, 0, 2};
  plan.doorUser.selected = {{0, 1}, {1, 5}, {FORCED, 1}, {3, 1}, {8, 1}};
  plan.configLines = {"FORCE=" + std::to_string(FORCED)};
  if (yoursOnly) plan.configLines.push_back("YOURSONLY=YES");
  return plan;
}

std::vector<Expected> Readable(const Plan& plan) {
  std::vector<Expected> out(40);
  for (size_t n = 0; n < plan.conferences.size(); ++n) {
    const Conference& c = plan.conferences[n];
    out[n].readable = !c.absent && c.isPublic && c.requiredSecurity == 0 && n <= AREA_COUNT;
    // The searches set a pointer as low as the base's low message, even in
    // an empty base.
    out[n].high = c.writeBase ? std::max(c.high, c.low) : 0;
  }
  return out;
}

// One piece of caller input: a key, a word, a number, a date, a line of
// several words, or noise.
std::string RandomPiece(std::mt19937& rng) {
  static const char* const words[] = {
      "q\r",
      "\r",
      "n\r",
      "p\r",
      "s\r",
      "sort\r",
      "a",
      "y",
      "x\r",
      "d\r",
      "t",
      "b",
      "w",
      "g",
      "f",
      "e",
      "&",
      "c\r",
      "m\r",
      "r\r",
      "1",
      "2",
      "3",
      "o",
      "z\r",
      "01-05-93\r",
      "13-01-93\r",
      "12-31-99\r",
      "01-01-80\r",
      "99-99-99\r",
      "0\r",
      "00\r",
      "-0\r",
      "30000\r",
      "30001\r",
      "1 2 3\r",
      "2 d 01-02-93 y q\r",
      "r 3 50\r",
      "m 6000\r",
      " \r",
      "\b\b\r",
      "D G\r",
  };
  std::uniform_int_distribution<int> kind(0, 9);
  switch (kind(rng)) {
    case 0:
    case 1:
    case 2:
    case 3: {
      std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
      return words[pick(rng)];
    }
    case 4:
    case 5: {
      std::uniform_int_distribution<int> number(-40000, 40000);
      int n = kind(rng) < 5 ? number(rng) % 12 : number(rng);
      return std::to_string(n) + "\r";
    }
    case 6: {
      std::string digits;
      std::uniform_int_distribution<int> digit('0', '9');
      std::uniform_int_distribution<int> length(20, 40);
      for (int i = length(rng); i > 0; --i) digits += char(digit(rng));
      return (kind(rng) < 5 ? "-" : "") + digits + "\r";
    }
    default: {
      std::string noise;
      std::uniform_int_distribution<int> byte(0, 255);
      std::uniform_int_distribution<int> length(1, 35);
      for (int i = length(rng); i > 0; --i) noise += char(byte(rng));
      return noise + (kind(rng) < 5 ? "\r" : "");
    }
  }
}

bool Allowed(uint8_t mode, bool yoursOnly) {
  if (mode == 0 || mode == userfile::MODE_EVERY_MESSAGE) return true;
  return yoursOnly && (mode == userfile::MODE_TO_CALLER || mode == userfile::MODE_TO_CALLER_OR_ALL);
}

TEST(DialoguesRandomInput, StoredModesAndPointersAreOnesTheCallerCouldChoose) {
  int modesChanged = 0, pointersChanged = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const bool yoursOnly = seed % 2 == 0;
    Plan plan = RandomBoard(yoursOnly);
    DialogueFixture f(plan);
    f.WriteFile("PROTOCOL.KX", "Z  Zmodem\r\nY  Ymodem\r\n");
    f.WriteFile("PROTOCOL.LST", "Z) Zmodem  Y) Ymodem\r\n");
    const std::vector<uint8_t> modesBefore = f.door().user.conferenceMap;
    const LastReadTable pointersBefore = f.door().lastRead;
    const std::vector<Expected> expected = Readable(plan);

    for (int i = 0; i < 150; ++i) f.h.ScriptCaller(RandomPiece(rng));
    // Dialogue after dialogue until the input runs out and the keyboard
    // time-out logs the caller off (which saves both records).
    int exit = -1;
    for (int run = 0; run < 2000 && exit == -1; ++run)
      exit = f.Run(rng() % 2 ? OptionsCommand : ConferenceCommand, {});
    ASSERT_EQ(exit, 0);

    const Door& door = f.door();
    const int highest = HighestSelectable(door);
    for (size_t c = 0; c < modesBefore.size(); ++c) {
      uint8_t mode = door.user.conferenceMap[c];
      if (c == FORCED) {
        EXPECT_NE(mode, 0) << "a forced conference was dropped";
      }
      if (mode == modesBefore[c]) continue;
      ++modesChanged;
      EXPECT_TRUE(int(c) <= highest && expected[c].readable) << "conference " << c;
      EXPECT_TRUE(Allowed(mode, yoursOnly)) << "conference " << c << " mode " << int(mode);
    }
    for (size_t c = 0; c < pointersBefore.size(); ++c) {
      int32_t pointer = door.lastRead[c];
      if (pointer == pointersBefore[c]) continue;
      ++pointersChanged;
      EXPECT_TRUE(int(c) <= highest && expected[c].readable) << "conference " << c;
      EXPECT_GE(pointer, 0) << "conference " << c;
      EXPECT_LE(pointer, expected[c].high) << "conference " << c;
    }
    // What the door holds is what it stored.
    EXPECT_EQ(f.StoredUser().conferenceMap, door.user.conferenceMap);
    testsupport::StoredUsersSys users = f.StoredUsersSys();
    for (size_t c = 0; c < AREA_COUNT; ++c) EXPECT_EQ(users.lastRead[c], door.lastRead[c]) << c;
  }
  // The streams did reach the changes they are meant to check.
  EXPECT_GT(modesChanged, 20);
  EXPECT_GT(pointersChanged, 20);
}

}  // namespace

// KORVEX.CFG and KORVEX.MSG built at random from known keys, odd values and
// bad bytes (overlong lines, NUL, CR-only and LF-only ends, no final end,
// more lines than the catalogue holds). Reading them may end in a run-time
// error or the start-up failure, never in a crash.
#include <gtest/gtest.h>

#include <random>

#include "door/session/config.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/session_test_util.h"
#include "door/terminal/output.h"
#include "platform/errors.h"
#include "testsupport/door_harness.h"

namespace {

using sessiontest::ScopedHomeDir;
using sessiontest::WriteBytes;

// Builds random text from pools of keys, values and line ends, writes it to a file and has the
// door's readers take it in. Pick draws one member and needs a non-empty pool, since size() - 1
// would wrap; RandomValue and RandomEnd build on it, and RandomConfig joins them into whole files.
// One test sends that text through ReadDoorConfig, the other gives lines without keys to
// LoadMessageCatalogue. Fixed seeds bring a failing round back on the next run of the same build,
// and a new harness each round keeps settings from carrying over.
std::string Pick(std::mt19937& rng, const std::vector<std::string>& pool) {
  return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
}

// Joins zero to three pool members, so "1," and then "2.5" make the pair "1,2.5". "-32768" and
// "32768" stand just inside and just outside the 16-bit range.
std::string RandomValue(std::mt19937& rng) {
  static const std::vector<std::string> pool = {
      "",          " ",       "YES", "no",  "OFF",       "C:",          "C:\\",
      "X",         ":",       "\\",  "/",   "12",        "-32768",      "32768",
      "1e9",       "2.5",     ",",   "1,",  ",2",        "5,6",         "@X1F",
      "@X",        "\x1b[2J", "=",   "A=B", "ABCDEFGHI", "C:\\KX\\W\\", "99999999999999999999",
      "1,2,3,,,4", "\t7"};
  std::string value;
  int parts = std::uniform_int_distribution<int>(0, 3)(rng);
  for (int i = 0; i < parts; ++i) value += Pick(rng, pool);
  if (std::uniform_int_distribution<int>(0, 30)(rng) == 0) value += std::string(70000, 'V');
  return value;
}

std::string RandomEnd(std::mt19937& rng) {
  // CR LF is listed twice to come up in two draws of eight. NUL needs the counted constructor,
  // because a "\0" literal would turn into an empty string. The empty end runs a line into the
  // next one.
  return Pick(rng, {"\r\n", "\r\n", "\r", "\n", "\n\r", std::string(1, '\0'), "\x1a", ""});
}

std::string RandomConfig(std::mt19937& rng) {
  static const std::vector<std::string> keys = {
      "MULTINODE", "PCB",       "WORK",  "BBSID",  "PHONE",        "CITY",     "ZIP",
      "UNZIP",     "USER",      "INTRO", "INTRO2", "DEFAULTCONFS", "FORCE",    "NEWS",
      "300",       "1200",      "2400",  "9600",   "LOCALQWK",     "LOCALREP", "NOWELCOME",
      "NOGOODBYE", "YOURSONLY", "FILES", "BLTS",   "CAPITALIZE",   "COLORIZE", "NEWUSER",
      "ULCREDIT",  "MAINMENU",  "work",  "",       "UNKNOWN"};
  std::string text;
  int lines = std::uniform_int_distribution<int>(0, 60)(rng);
  if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) lines = 260;
  for (int i = 0; i < lines; ++i) {
    text += Pick(rng, keys);
    if (std::uniform_int_distribution<int>(0, 9)(rng) != 0) text += "=";
    text += RandomValue(rng) + RandomEnd(rng);
  }
  return text;
}

TEST(ConfigRobust, RandomConfigurationFiles) {
  std::mt19937 rng(1996);
  ScopedHomeDir home;
  for (int round = 0; round < 150; ++round) {
    std::string text = RandomConfig(rng);
    SCOPED_TRACE("round " + std::to_string(round));
    WriteBytes(home / "KORVEX.CFG", text);
    testsupport::DoorHarness harness(false);
    harness.door.catalogue.entries[9] = "BBSID too long";
    int code = -1;
    try {
      code = harness.RunUntilExit([&] { ReadDoorConfig(harness.door, home / "KORVEX.CFG"); });
    } catch (const platform::DosError& error) {
      // Overflow comes from a number such as NEWUSER=32768, illegal function from a speed key
      // whose value has no comma.
      EXPECT_TRUE(error.number == platform::ERR_OVERFLOW ||
                  error.number == platform::ERR_ILLEGAL_FUNCTION)
          << error.number;
      continue;
    }
    // RunUntilExit gives -1 when the reader came back by itself and 1 after the start-up failure.
    // That failure stops the reading part way, so the configuration is checked only after -1.
    EXPECT_TRUE(code == -1 || code == 1) << code;
    if (code == 1) continue;
    const DoorConfig& config = harness.door.config;
    EXPECT_LE(config.bbsid.size(), 8u);
    if (!config.force.empty()) {
      EXPECT_EQ(config.force.front(), ',');
    }
    // The work directory's forms come from whatever the file named.
    WorkDirForms forms = ComputeWorkDirForms(config.work);
    EXPECT_EQ(forms.full, config.work);
    EXPECT_LE(forms.path.size(), config.work.size());
  }
}

TEST(ConfigRobust, RandomCataloguesAreStoredAndPrinted) {
  std::mt19937 rng(2001);
  ScopedHomeDir home;
  for (int round = 0; round < 40; ++round) {
    std::string text;
    int lines = std::uniform_int_distribution<int>(0, 320)(rng);
    for (int i = 0; i < lines; ++i) text += RandomValue(rng) + RandomEnd(rng);
    SCOPED_TRACE("round " + std::to_string(round));
    WriteBytes(home / "KORVEX.MSG", text);
    testsupport::DoorHarness harness(true, round % 2 == 1);
    harness.door.homeDir = home.path() + "/";
    LoadMessageCatalogue(harness.door);
    const MessageCatalogue& catalogue = harness.door.catalogue;
    EXPECT_EQ(catalogue.Entry(0), "");
    // Starts below zero and runs past the capacity, because Entry must answer a number outside the
    // catalogue too.
    for (int n = -2; n <= CATALOGUE_CAPACITY + 2; ++n) {
      const std::string& entry = catalogue.Entry(n);
      EXPECT_EQ(entry.find_first_of("\r\n\x1a"), std::string::npos) << n;
      if (n % 10 == 0) {
        Print(harness.door, entry);
        harness.TakeCaller();
        harness.TakeScreen();
      }
    }
    // The start-up failure shows an entry whatever it holds.
    EXPECT_EQ(harness.RunUntilExit([&] { StartUpFailure(harness.door, TXT_BBSID_TOO_LONG, "BBSID"); }), 1);
  }
}

}  // namespace

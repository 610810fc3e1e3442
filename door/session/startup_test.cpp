// Start-up: command line, defaults, mandatory keys and the outermost
// fatal-error handler.
#include "door/session/startup.h"

#include <gtest/gtest.h>

#include "door/session/door.h"
#include "door/session/session_test_util.h"
#include "testsupport/door_harness.h"

namespace {

using sessiontest::ScopedHomeDir;
using sessiontest::WriteBytes;
using sessiontest::WriteNumberedCatalogue;

// A LOCAL at position 0 clears the line, any other is cut out where it stands. With "  LOCAL" the
// word is at position 2, so two blanks remain, are trimmed away and leave the default name.
// "MYLOCAL.CFG" shows that the letters count even inside a file name.
TEST(ParseCommandLine, LocalAnywhere) {
  struct Case {
    const char* line;
    const char* file;
    bool local;
  } cases[] = {
      {"", "KORVEX.CFG", false},
      {"node2.cfg", "NODE2.CFG", false},
      {"LOCAL", "KORVEX.CFG", true},
      {"local", "KORVEX.CFG", true},
      {"LOCAL NODE2.CFG", "KORVEX.CFG", true},  // all after a leading LOCAL is dropped
      {"NODE2.CFG LOCAL", "NODE2.CFG", true},
      {"NODE2.CFG   LOCAL  ", "NODE2.CFG", true},
      {"  LOCAL", "KORVEX.CFG", true},
      {"MYLOCAL.CFG", "MY.CFG", true},
  };
  for (const Case& c : cases) {
    CommandLineRequest request = ParseCommandLine(c.line);
    EXPECT_EQ(request.configFile, c.file) << c.line;
    EXPECT_EQ(request.local, c.local) << c.line;
  }
}

// The directory is entered before the harness is made and StartUp called, so the home directory
// and the relative file names resolve there. The local flag is cleared so that only the command
// line can set it.
struct StartUpFixture {
  ScopedHomeDir home;
  testsupport::DoorHarness harness{false};
  StartUpFixture() {
    harness.door.session.localSession = false;
    WriteNumberedCatalogue(home / "KORVEX.MSG");
  }
  // Returns -1 when StartUp comes back normally, or the exit code when it ends the door.
  int Run(const std::string& commandLine) {
    return harness.RunUntilExit([&] { StartUp(harness.door, commandLine); });
  }
};

TEST(StartUp, OnlyMandatoryKeysGiveAllDefaults) {
  StartUpFixture f;
  WriteBytes(f.home / "KORVEX.CFG", "PCB=C:\\PCB\\\r\nBBSID=KXTEST\r\n");
  EXPECT_EQ(f.Run(""), -1);
  const Door& door = f.harness.door;
  EXPECT_EQ(door.homeDir, f.home.path() + "/");
  const DoorConfig& c = door.config;
  // Each row holds the limit per conference, then the limit per packet.
  int limits[4][2] = {{50, 150}, {100, 300}, {200, 500}, {200, 1000}};
  for (size_t row = 0; row < 4; ++row) {
    EXPECT_EQ(c.speedLimits[row].perConferenceLimit, limits[row][0]);
    EXPECT_EQ(c.speedLimits[row].perPacketLimit, limits[row][1]);
  }
  EXPECT_EQ(c.blts, "ALL");
  EXPECT_EQ(c.files, "UPLOAD");
  // Without a USER line the home directory is used, which ends in a slash; the work directory is
  // built on the same text.
  EXPECT_EQ(c.user, door.homeDir);
  EXPECT_EQ(c.work, door.homeDir + "KXWORK/");
  EXPECT_EQ(c.newUser, 202);
  EXPECT_EQ(c.zip, "PKZIP -A");
  EXPECT_EQ(c.unzip, "PKUNZIP -O");
  EXPECT_TRUE(c.askQwkDir);
  EXPECT_TRUE(c.askRepDir);
  EXPECT_FALSE(c.multinode);
  EXPECT_FALSE(door.session.localSession);
  // The opening lines, then entry 8 before the file is read.
  std::string screen = f.harness.TakeScreen();
  size_t at = 0;
  for (const char* entry : {"E1\r\n", "E2\r\n", "E7\r\n", "E8\r\n"}) {
    // Searching on from the last hit checks the order as well as the presence of the entries.
    at = screen.find(entry, at);
    EXPECT_NE(at, std::string::npos) << entry;
  }
}

TEST(StartUp, LocalWithANamedConfigurationFile) {
  StartUpFixture f;
  // The command line is turned to capitals before the name is taken from it, so on a host that
  // tells case apart the file must be stored in capitals.
  WriteBytes(f.home / "NODE2.CFG", "PCB=C:\\PCB\\\r\nBBSID=KXTEST\r\nUSER=C:\\KX\\\r\n");
  EXPECT_EQ(f.Run("node2.cfg LOCAL"), -1);
  EXPECT_TRUE(f.harness.door.session.commandLineLocal);
  EXPECT_TRUE(f.harness.door.session.localSession);
  EXPECT_EQ(f.harness.door.config.user, "C:\\KX\\");
}

// BBSID is checked before PCB, so an empty file reports only the missing BBSID, E10. The overlong
// BBSID is refused while the file is being read, before either check.
TEST(StartUp, ConfigurationFaultsShowTheirEntryAndPause) {
  struct Case {
    const char* config;  // nullptr: no configuration file
    const char* entry;
  } cases[] = {
      {nullptr, "E12"}, {"PCB=C:\\PCB\\\r\n", "E10"},  {"BBSID=KXTEST\r\n", "E11"},
      {"", "E10"},      {"BBSID=TOOLONGID\r\n", "E9"},
  };
  for (const Case& c : cases) {
    StartUpFixture f;
    if (c.config) WriteBytes(f.home / "KORVEX.CFG", c.config);
    EXPECT_EQ(f.Run(""), 1) << c.entry;
    std::string screen = f.harness.TakeScreen();
    EXPECT_NE(screen.find(std::string(c.entry) + "\r\n"), std::string::npos) << c.entry;
    // These endings pause for 3 seconds, unlike the 4 of the fatal-error handler, which tells the
    // two paths apart.
    EXPECT_EQ(f.harness.clock.slept, 3) << c.entry;
  }
}

// Without a catalogue StartUp fails with error 53 before it looks at the configuration. The second
// case gets past that, and its additional 2400 line, with one number, gives error 5.
TEST(RunDoor, RunTimeErrorsEndThroughTheFatalErrorHandler) {
  struct Case {
    bool catalogue;
    const char* config;
    const char* text;
  } cases[] = {
      {false, "PCB=C:\\PCB\\\r\nBBSID=KXTEST\r\n", "\r\nFatal Error  53 - Returning to board\r\n"},
      {true, "PCB=C:\\PCB\\\r\nBBSID=KXTEST\r\n2400=200\r\n",
       "\r\nFatal Error  5 - Returning to board\r\n"},
  };
  for (const Case& c : cases) {
    ScopedHomeDir home;
    testsupport::DoorHarness harness(false);
    if (c.catalogue) WriteNumberedCatalogue(home / "KORVEX.MSG");
    WriteBytes(home / "KORVEX.CFG", c.config);
    // Called directly, since RunDoor catches the DoorExit itself and returns its code. No command
    // loop is passed, so a run without errors would return 0.
    EXPECT_EQ(RunDoor(harness.door, ""), 1);
    EXPECT_NE(harness.TakeScreen().find(c.text), std::string::npos) << c.text;
    EXPECT_EQ(harness.clock.slept, 4);
  }
}

}  // namespace

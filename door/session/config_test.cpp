// Configuration file, catalogue, work directory and number reading.
#include "door/session/config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/session_test_util.h"
#include "platform/errors.h"
#include "testsupport/door_harness.h"

namespace {

using sessiontest::ScopedHomeDir;
using sessiontest::WriteBytes;
namespace fs = std::filesystem;

// Checks what the configuration reader, the message catalogue, the number reader and the work
// directory code make of small files written for each case. ConfigFrom writes its text to T.CFG in
// a temporary home, reads it into a new door and returns a copy of the settings; a run-time error
// passes through it to the test. Tests that expect the door to exit, or that look at the screen or
// clock, keep a harness of their own and go through RunUntilExit. The work directory tests share
// WorkDirFixture, where Use must come before PrepareWorkDir.
DoorConfig ConfigFrom(const std::string& text) {
  ScopedHomeDir home;
  testsupport::DoorHarness harness(false);
  WriteBytes(home / "T.CFG", text);
  ReadDoorConfig(harness.door, home / "T.CFG");
  return harness.door.config;
}

// Only the key counts, in either case: "MULTINODE=NO" turns the mode on. A blank before the key or
// before "=" makes it a different key, and a line without "=" sets nothing.
TEST(ReadDoorConfig, MultinodeIsOnWhateverTheValue) {
  struct Case {
    const char* line;
    bool multinode;
  } cases[] = {
      {"MULTINODE=NO", true},  {"MULTINODE=", true},      {"MULTINODE=YES", true},
      {"multinode=yes", true}, {"MULTINODE =YES", false}, {" MULTINODE=YES", false},
      {"MULTINODE", false},    {"XMULTINODE=1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConfigFrom(std::string(c.line) + "\r\n").multinode, c.multinode) << c.line;
}

// Each list value is added with a closing comma unless it has one. FORCE also begins with a comma,
// so "3" and then "5,9," grow from ",3," to ",3,5,9,". BBSID is replaced by the later line and put
// in capitals.
TEST(ReadDoorConfig, ListsAccumulateAndOtherKeysTakeTheLastLine) {
  DoorConfig config = ConfigFrom(
      "DEFAULTCONFS=1,2\r\nFORCE=3\r\nBBSID=FIRST\r\nDEFAULTCONFS=7\r\nFORCE=5,9,\r\n"
      "BBSID=second\r\n");
  EXPECT_EQ(config.defaultConfs, "1,2,7,");
  EXPECT_EQ(config.force, ",3,5,9,");
  EXPECT_EQ(config.bbsid, "SECOND");
}

TEST(ReadDoorConfig, ValuesFlagsAndSpeedRows) {
  DoorConfig config = ConfigFrom(
      "ZIP=  pkzip -ex  \r\nNOWELCOME=yes\r\nNOWELCOME=NO\r\nNOGOODBYE=Y\r\nYOURSONLY=YES\r\n"
      "FILES=off\r\nBLTS=1,2\r\nLOCALQWK=C:\\QWK\\\r\nNEWUSER=2.5\r\nULCREDIT=3.5\r\n"
      "300=10,20\r\n2400=12.5,13.5\r\n9600=ABC,5\r\nno equals sign here\r\n");
  // Blanks at both ends go, the one inside the command stays.
  EXPECT_EQ(config.zip, "PKZIP -EX");
  EXPECT_TRUE(config.noWelcome);  // a later other value does not clear it
  // "Y" is not enough; the flag wants the whole word YES, in either case.
  EXPECT_FALSE(config.noGoodbye);
  EXPECT_TRUE(config.yoursOnly);
  EXPECT_TRUE(config.filesOff);
  EXPECT_EQ(config.files, "OFF");
  EXPECT_FALSE(config.bulletinsOff);
  EXPECT_EQ(config.localQwk, "C:\\QWK\\");
  // LOCALQWK was given and LOCALREP was not, so only the second directory has to be asked for.
  EXPECT_FALSE(config.askQwkDir);
  EXPECT_TRUE(config.askRepDir);
  EXPECT_EQ(config.newUser, 2);  // halves round to even
  EXPECT_EQ(config.ulCredit, 4);
  EXPECT_EQ(config.speedLimits[SPEED_300].perConferenceLimit, 10);
  EXPECT_EQ(config.speedLimits[SPEED_300].perPacketLimit, 20);
  // No 1200 line was given, so the row keeps its default.
  EXPECT_EQ(config.speedLimits[SPEED_1200].perConferenceLimit, 100);
  EXPECT_EQ(config.speedLimits[SPEED_2400].perConferenceLimit, 12);
  EXPECT_EQ(config.speedLimits[SPEED_2400].perPacketLimit, 14);
  // "ABC" has no leading digits and reads as 0. The comma is there, so the line is no error.
  EXPECT_EQ(config.speedLimits[SPEED_9600].perConferenceLimit, 0);
  EXPECT_EQ(config.speedLimits[SPEED_9600].perPacketLimit, 5);
}

// The added separator follows the path's own style: a backslash after C:\PCB, a slash after
// /srv/kx. A path that already ends in one gets no second.
TEST(ReadDoorConfig, DirectoriesGetAMissingSeparator) {
  DoorConfig config = ConfigFrom("PCB=C:\\PCB\r\nUSER=/srv/kx\r\nWORK=D:\\W\\\r\n");
  EXPECT_EQ(config.pcb, "C:\\PCB\\");
  EXPECT_EQ(config.user, "/SRV/KX/");
  EXPECT_EQ(config.work, "D:\\W\\");
}

TEST(ReadDoorConfig, BadLinesAreReadWithoutHarm) {
  // Lone CR and LF ends, a NUL byte, a very long line, no final line end.
  std::string text = "PCB=C:\\PCB\\\rBBSID=A";
  // Added as a char, because inside the literal the NUL would end the string there.
  text += '\0';
  text += "B\n" + std::string(200000, 'X') + "=" + std::string(100000, 'Y') + "\r\n\r\r";
  // These 300 lines and the NEWUSER line after them show that the reader has no line limit like
  // the catalogue's 200, and that a last line without an end still counts.
  for (int i = 0; i < 300; ++i) text += "DEFAULTCONFS=" + std::to_string(i) + "\r\n";
  text += "NEWUSER=7";
  DoorConfig config = ConfigFrom(text);
  EXPECT_EQ(config.pcb, "C:\\PCB\\");
  EXPECT_EQ(config.bbsid, std::string("A\0B", 3));
  EXPECT_EQ(config.newUser, 7);
  EXPECT_EQ(config.defaultConfs.substr(0, 6), "0,1,2,");
}

TEST(IgnoredConfigLine, NamesWhyALineDoesNothing) {
  const struct {
    const char* line;
    const char* why;  // "" when the line is meant to do what it does
  } cases[] = {
      {"MULTINODE=YES", ""},
      {"2400=150,400", ""},
      {"ulcredit=3", ""},
      {"multinode", "no \"=\": multinode mode stays off"},
      {"MULTINODE =YES", "a blank stands before \"=\", so MULTINODE is not set: multinode mode"},
      {" PCB=C:\\PCB\\", "blanks stand before the key, so PCB is not set"},
      {"LOCALQWK", "no \"=\": write LOCALQWK=value"},
      {"Lines like this one", "no \"=\" (begin a note with \";\")"},
      {"COLOUR=NO", "the door has no key COLOUR"},
      {"=X", "no key before \"=\""},
      {"; a note", ""},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string why = IgnoredConfigLine(c.line);
    // An empty prefix matches every text, so the rfind test below would pass on any reason; lines
    // expected to have none need the exact comparison.
    if (*c.why == '\0')
      EXPECT_EQ(why, "");
    else
      EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    // The reader takes exactly the lines with "=" that are not named here.
    DoorConfig config;
    // "; a note" gets no reason but has no "=", so it is not applied. "COLOUR=NO" has "=" but gets
    // a reason, so it is not applied either.
    EXPECT_EQ(ApplyConfigLine(config, c.line),
              why.empty() && std::string(c.line).find('=') != std::string::npos);
  }
}

TEST(ReadDoorConfig, SpeedKeyWithoutCommaIsARunTimeError) {
  try {
    ConfigFrom("2400=200\r\n");
    // FAIL returns from the test without throwing, so the handler below cannot swallow it.
    FAIL() << "no error";
  } catch (const platform::DosError& error) {
    EXPECT_EQ(error.number, platform::ERR_ILLEGAL_FUNCTION);
  }
  EXPECT_THROW(ConfigFrom("NEWUSER=40000\r\n"), platform::DosError);  // overflow
}

TEST(ReadDoorConfig, OverlongBbsidEndsAtItsLine) {
  ScopedHomeDir home;
  testsupport::DoorHarness harness(false);
  harness.door.catalogue.entries[9] = "BBSID TOO LONG";
  // NINECHARS is nine characters long, one more than a BBSID may have.
  WriteBytes(home / "T.CFG", "BBSID=NINECHARS\r\nPCB=C:\\PCB\\\r\n");
  EXPECT_EQ(harness.RunUntilExit([&] { ReadDoorConfig(harness.door, home / "T.CFG"); }), 1);
  EXPECT_NE(harness.TakeScreen().find("BBSID TOO LONG"), std::string::npos);
  EXPECT_EQ(harness.clock.slept, 3);
  EXPECT_EQ(harness.door.config.pcb, "");  // the line after it is not read
}

TEST(IntegerValue, ReadsAsTheDoorReadsNumbers) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"12", 12},       {"  7", 7},         {"+3", 3},  {"2.5", 2}, {"3.5", 4},
               {"-1.5", -2},     {"12ABC", 12},      {"ABC", 0}, {"", 0},    {"-", 0},
               {"32767", 32767}, {"-32768", -32768}, {"0.49", 0}};
  for (const Case& c : cases) EXPECT_EQ(IntegerValue(c.text), c.value) << c.text;
  for (const char* text : {"32768", "-32769", "99999999999999999999"})
    EXPECT_THROW(IntegerValue(text), platform::DosError) << text;
}

TEST(LoadMessageCatalogue, StoresAtMost200LinesInFileOrder) {
  ScopedHomeDir home;
  testsupport::DoorHarness harness(false);
  harness.door.homeDir = home.path() + "/";
  std::string text;
  // Odd lines end in CR LF and even ones in CR alone. Were CR LF taken as two ends, an empty entry
  // would follow "L1" and "L2" would not be entry 2.
  for (int n = 1; n <= 250; ++n) text += "L" + std::to_string(n) + (n % 2 ? "\r\n" : "\r");
  WriteBytes(home / "KORVEX.MSG", text);
  LoadMessageCatalogue(harness.door);
  const MessageCatalogue& catalogue = harness.door.catalogue;
  EXPECT_EQ(catalogue.Entry(0), "");
  EXPECT_EQ(catalogue.Entry(1), "L1");
  EXPECT_EQ(catalogue.Entry(2), "L2");
  EXPECT_EQ(catalogue.Entry(200), "L200");
  EXPECT_EQ(catalogue.Entry(201), "");
  EXPECT_EQ(catalogue.Entry(-1), "");
}

TEST(LoadMessageCatalogue, ShortFileLeavesLaterEntriesEmpty) {
  ScopedHomeDir home;
  testsupport::DoorHarness harness(false);
  harness.door.homeDir = home.path() + "/";
  // The length 15 is 5 + 5 + 5 bytes, counted by hand because the text holds a NUL; it must change
  // with the text.
  WriteBytes(home / "KORVEX.MSG", std::string("ONE\r\nT\0O\r\nTHREE", 15));
  LoadMessageCatalogue(harness.door);
  EXPECT_EQ(harness.door.catalogue.Entry(2), std::string("T\0O", 3));
  EXPECT_EQ(harness.door.catalogue.Entry(3), "THREE");
  EXPECT_EQ(harness.door.catalogue.Entry(4), "");
}

// The path loses its drive and its closing separator. Drives count from A as 1, so C gives 3, and
// a path without a drive letter gives 0.
TEST(WorkDirForms, SplitsDriveAndPath) {
  WorkDirForms dos = ComputeWorkDirForms("C:\\KX\\WORK\\");
  EXPECT_EQ(dos.path, "\\KX\\WORK");
  EXPECT_EQ(dos.drive, 3);
  WorkDirForms host = ComputeWorkDirForms("/srv/kx/KXWORK/");
  EXPECT_EQ(host.path, "/srv/kx/KXWORK");
  EXPECT_EQ(host.drive, 0);
}

// home is declared before harness, so it exists when the constructor takes its path and is removed
// after the harness.
struct WorkDirFixture {
  ScopedHomeDir home;
  testsupport::DoorHarness harness{false};
  WorkDirFixture() {
    harness.door.homeDir = home.path() + "/";
    harness.door.catalogue.entries[95] = "NO WORK DIRECTORY";
  }
  // Sets the work directory forms directly and leaves config.work alone, so a test can call it
  // again for another directory.
  void Use(const std::string& work) { harness.door.workDir = ComputeWorkDirForms(work); }
};

TEST(PrepareWorkDir, EmptiesAnExistingDirectoryAndReturnsHome) {
  WorkDirFixture f;
  fs::create_directories(f.home / "KXWORK/SUB");
  WriteBytes(f.home / "KXWORK/OLD.QWK", "x");
  WriteBytes(f.home / "KXWORK/messages.dat", "x");
  f.Use(f.home.path() + "/KXWORK/");
  PrepareWorkDir(f.harness.door);
  EXPECT_FALSE(fs::exists(f.home / "KXWORK/OLD.QWK"));
  EXPECT_FALSE(fs::exists(f.home / "KXWORK/messages.dat"));
  // Only files are deleted; a subdirectory stays.
  EXPECT_TRUE(fs::is_directory(f.home / "KXWORK/SUB"));
  EXPECT_EQ(fs::current_path(), fs::path(f.home.path()));
}

TEST(PrepareWorkDir, CreatesAMissingDirectoryInCapitals) {
  WorkDirFixture f;
  // The path mixes both separators and names the directory in small letters; the closing backslash
  // must still be taken off, and the new directory is KXWORK.
  f.Use(f.home.path() + "/kxwork\\");
  PrepareWorkDir(f.harness.door);
  EXPECT_TRUE(fs::is_directory(f.home / "KXWORK"));
  EXPECT_EQ(fs::current_path(), fs::path(f.home.path()));
}

TEST(PrepareWorkDir, UnusableDirectoryEndsWithEntry95) {
  WorkDirFixture f;
  WriteBytes(f.home / "KORVEX.CFG", "BBSID=X\r\n");
  fs::create_directories(f.home / "PCB");
  fs::create_directories(f.home / "USERS");
  WriteBytes(f.home / "PCB/USERS.SYS", "x");
  WriteBytes(f.home / "USERS/KORVEX.USR", "x");
  f.harness.door.config.pcb = f.home.path() + "/PCB/";
  // Written in small letters although the directory is USERS, so the refusal of /USERS/ must not
  // depend on case.
  f.harness.door.config.user = f.home.path() + "/users/";
  // The first has no parent directory; the others exist but are the door's home, the board's
  // directory and the callers' directory.
  for (const std::string& work : {f.home.path() + "/NO/SUCH/DIR/", f.home.path() + "/",
                                  f.home.path() + "/PCB/", f.home.path() + "/USERS/"}) {
    f.Use(work);
    EXPECT_EQ(f.harness.RunUntilExit([&] { PrepareWorkDir(f.harness.door); }), 1) << work;
    EXPECT_NE(f.harness.TakeScreen().find("NO WORK DIRECTORY"), std::string::npos) << work;
  }
  // The door's, the board's and the callers' files are never emptied.
  for (const char* kept : {"KORVEX.CFG", "PCB/USERS.SYS", "USERS/KORVEX.USR"})
    EXPECT_TRUE(fs::exists(f.home / kept)) << kept;
  // Unlike the overlong BBSID, which waits 3 on this clock, this failure ends without a pause.
  EXPECT_EQ(f.harness.clock.slept, 0);
}

// An empty file counts as existing and case is ignored, but a directory is no file. A path on an
// absent drive gives false and no error.
TEST(FileExists, FindsNormalFilesOnly) {
  ScopedHomeDir home;
  WriteBytes(home / "A.TXT", "");
  fs::create_directory(home / "DIR");
  EXPECT_TRUE(FileExists(home / "A.TXT"));
  EXPECT_TRUE(FileExists(home / "a.txt"));
  EXPECT_FALSE(FileExists(home / "DIR"));
  EXPECT_FALSE(FileExists(home / "B.TXT"));
  EXPECT_FALSE(FileExists("Q:\\NOWHERE\\B.TXT"));
}

}  // namespace

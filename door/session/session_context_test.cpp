// PCBOARD.SYS, USERS.SYS, the speed classes, the banner and the set-up.
#include "door/session/session_context.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/session_test_util.h"
#include "door/session/startup.h"
#include "platform/bytes.h"
#include "platform/errors.h"
#include "testsupport/board_writer.h"
#include "testsupport/door_harness.h"
#include "testsupport/write_faults.h"

namespace {

using sessiontest::ReadBytes;
using sessiontest::ScopedHomeDir;
using sessiontest::WriteBytes;
namespace fs = std::filesystem;

// Overwrites bytes in place without growing the vector or adding a terminator, so the caller must
// size it first. Bytes after the text keep what they held before.
void Put(std::vector<uint8_t>& bytes, size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) bytes[at + i] = uint8_t(text[i]);
}
// Low byte first, as the DOS files store it: 298 becomes 2A 01. The mask works on negative values
// too, so -5 becomes FB FF.
void Put16(std::vector<uint8_t>& bytes, size_t at, int value) {
  bytes[at] = uint8_t(value & 0xFF);
  bytes[at + 1] = uint8_t((value >> 8) & 0xFF);
}
// The value is widened to an unsigned 64-bit number before shifting, so a negative one gives its
// two's complement bytes: -1 becomes four FF bytes, 70000 becomes 70 11 01 00.
void Put32(std::vector<uint8_t>& bytes, size_t at, int64_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = uint8_t((uint64_t(value) >> (8 * i)) & 0xFF);
}

// The speeds sit on both sides of each limit: 1199 is still the lowest class, 1200 is a class of
// its own, and everything from 1201 to 9599 falls in the 2400 class, so 4800 does too.
TEST(SpeedClassOf, ClassesByConnectSpeed) {
  struct Case {
    int speed;
    int speedClass;
  } cases[] = {{0, SPEED_300},     {300, SPEED_300},    {1199, SPEED_300},  {1200, SPEED_1200},
               {1201, SPEED_2400}, {2400, SPEED_2400},  {4800, SPEED_2400}, {9599, SPEED_2400},
               {9600, SPEED_9600}, {14400, SPEED_9600}, {57600, SPEED_9600}};
  for (const Case& c : cases) EXPECT_EQ(SpeedClassOf(c.speed), c.speedClass) << c.speed;
}

// The expected indent is half of what the text leaves of 80 columns, rounded down: 11 characters
// give (80 - 11) / 2 = 34, 22 give 29, 79 give 0. Trailing blanks are dropped before measuring,
// only the first version mark is replaced, and text wider than the screen gets no indent but still
// has its version replaced.
TEST(VersionBanner, ReplacesTheVersionAndCentres) {
  struct Case {
    std::string entry, shown;
  } cases[] = {
      {"Korvex 1.15", std::string(34, ' ') + "Korvex 1.16"},
      {"Korvex #.##   ", std::string(34, ' ') + "Korvex 1.16"},
      {"1.15 and #.## and 1.15", std::string(29, ' ') + "1.16 and #.## and 1.15"},
      {"", std::string(40, ' ')},
      {std::string(79, 'x'), std::string(79, 'x')},
      {std::string(78, 'x'), " " + std::string(78, 'x')},
      {std::string(90, 'x') + "1.15", std::string(90, 'x') + "1.16"},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionBanner(c.entry), c.shown) << c.entry;
}

// PCBOARD.SYS as the board writes it, byte by byte from its table.
std::vector<uint8_t> PcbSysFixture() {
  // Starts all blank, so each text field shorter than its space is already padded and the fields
  // not set below read as blanks, not zeros.
  std::vector<uint8_t> b(144, ' ');
  Put(b, 0, "-1 0-1");
  Put(b, 9, "-1");
  b[11] = 'Y';
  Put(b, 18, "2400 ");
  Put16(b, 23, 298);
  Put(b, 25, "MARY           ");
  Put16(b, 52, 600);
  Put16(b, 54, 12);
  Put16(b, 61, 90);
  // A negative allowance shows that the field is read as a signed 16-bit number; read unsigned it
  // would be 65531.
  Put16(b, 63, -5);
  b[65] = 7;
  Put16(b, 109, 45);
  b[111] = 3;
  b[125] = '2';
  return b;
}

TEST(LoadCallerSession, ReadsTheFieldsTheDoorUses) {
  ScopedHomeDir home;
  testsupport::DoorHarness harness(false);
  WriteBytes(home / "PCBOARD.SYS", PcbSysFixture());
  LoadCallerSession(harness.door, home / "PCBOARD.SYS");
  const SessionContext& s = harness.door.session;
  EXPECT_EQ(s.errorCorrected, "-1");
  EXPECT_TRUE(s.ansiGraphics);
  EXPECT_EQ(s.connectSpeedField, "2400 ");
  EXPECT_EQ(s.userRecordNumber, 298);
  EXPECT_EQ(s.firstName, "MARY           ");
  EXPECT_EQ(s.logonMinute, 600);
  EXPECT_EQ(s.timeUsed, 12);
  EXPECT_EQ(s.timeAllowed, 90);
  EXPECT_EQ(s.downloadAllowance, -5);
  EXPECT_EQ(s.currentConference, 7);
  EXPECT_EQ(s.minutesRemaining, 45);
  EXPECT_EQ(s.nodeNumber, 3);
  EXPECT_EQ(s.comPort, '2');
  // The raw image is kept whole as well, including the bytes that no field above covers.
  EXPECT_EQ(std::vector<uint8_t>(s.pcbSys.begin(), s.pcbSys.end()), PcbSysFixture());
}

TEST(LoadCallerSession, ShortFileReadsZerosBeyondItsEnd) {
  ScopedHomeDir home;
  testsupport::DoorHarness harness(false);
  std::vector<uint8_t> shortFile = PcbSysFixture();
  // The cut falls inside the speed field, which starts at byte 18: only "24" is left of it, and
  // all later fields lie past the end.
  shortFile.resize(20);
  WriteBytes(home / "PCBOARD.SYS", shortFile);
  LoadCallerSession(harness.door, home / "PCBOARD.SYS");
  const SessionContext& s = harness.door.session;
  // The explicit length is needed, since a plain literal would end at the first NUL and compare as
  // "24".
  EXPECT_EQ(s.connectSpeedField, std::string("24\0\0\0", 5));
  EXPECT_EQ(s.minutesRemaining, 0);
  EXPECT_EQ(s.comPort, '\0');
  EXPECT_EQ(s.firstName, std::string(15, ' '));  // an empty name, no NUL bytes
}

TEST(LoadCallerSession, CommandLineLocalFillsTheLocalValues) {
  testsupport::DoorHarness harness(false);
  // 10:05:30 is minute 10 * 60 + 5 = 605 of the day; the 30 seconds must be dropped, not rounded
  // up.
  harness.clock.Set(12, 22, 2026, 10 * 3600 + 5 * 60 + 30);
  harness.door.session.commandLineLocal = true;
  // The path leads nowhere on purpose. A missing file is fatal in a normal session, so getting
  // past this call shows that a command-line local session does not depend on PCBOARD.SYS.
  LoadCallerSession(harness.door, "/nonexistent/PCBOARD.SYS");
  const SessionContext& s = harness.door.session;
  EXPECT_EQ(s.connectSpeedField, "Local");
  EXPECT_EQ(s.firstName, "SYSOP          ");
  EXPECT_EQ(s.userRecordNumber, 1);
  EXPECT_EQ(s.minutesRemaining, 100);
  EXPECT_EQ(s.logonMinute, 605);
  EXPECT_TRUE(s.ansiGraphics);
}

TEST(LoadCallerSession, MissingFileIsFatalWithItsOwnText) {
  ScopedHomeDir home;
  testsupport::DoorHarness harness(false);
  // The lambda is run until the door ends itself; the result is the exit code, or -1 when the code
  // returns normally.
  int code = harness.RunUntilExit([&] { LoadCallerSession(harness.door, home / "PCBOARD.SYS"); });
  EXPECT_EQ(code, 1);
  EXPECT_NE(
      harness.TakeScreen().find("\r\nFatal Error  53 - during getsysinfo Returning to board\r\n"),
      std::string::npos);
  EXPECT_EQ(harness.clock.slept, 4);
}

// USERS.SYS with areaCount 3, every unnamed byte patterned so that carrying
// it unchanged shows.
std::vector<uint8_t> UsersSysFixture() {
  // 258 bytes of header and user record, then three 4-byte last-read pointers from 258, then four
  // bit fields of three bytes each from 270.
  std::vector<uint8_t> b(258 + 4 * 3 + 4 * 3);
  // Seven is odd, so the pattern runs through all 256 byte values before repeating. Neighbouring
  // bytes always differ, and a byte moved by one place shows up in the comparison.
  for (size_t i = 0; i < 258; ++i) b[i] = uint8_t(i * 7 + 1);
  Put16(b, 8, 3);
  // The updated flag must start at 0, because the test sets it to 1 and looks for that change at
  // this offset.
  b[39] = 0;
  // The length 14 takes in the closing NUL after the 13 letters and blanks; the pattern bytes
  // follow directly after it.
  Put(b, 40, std::string("JANE Q PUBLIC\0", 14));
  b[40 + 109] = 24;  // pageLength
  Put32(b, 258, 10);
  Put32(b, 262, -1);
  Put32(b, 266, 70000);
  const uint8_t fields[] = {0x05, 0x00, 0x00, 0x02, 0x00, 0x00, 0xFF, 0xFE, 0xFD, 0x01, 0x00, 0x80};
  std::copy(std::begin(fields), std::end(fields), b.begin() + 270);
  // Four bytes past the end that the area count implies. Writing back must neither cut them off
  // nor change them.
  b.insert(b.end(), {'T', 'A', 'I', 'L'});
  return b;
}

// Member order matters: the directory exists before the path is formed and the file written, and
// it is destroyed after the harness. The file is opened for reading and writing because the same
// handle in the session serves the later saves.
struct UsersSysFixtureDoor {
  ScopedHomeDir home;
  testsupport::DoorHarness harness{false};
  std::string path = home / "USERS.SYS";
  explicit UsersSysFixtureDoor(const std::vector<uint8_t>& bytes) {
    WriteBytes(path, bytes);
    harness.door.session.usersSys =
        platform::DosFile::Open(path, platform::Access::ReadWrite, platform::Sharing::Compatible);
    ReadUsersSys(harness.door);
  }
};

TEST(UsersSys, ReadAndWriteBackCarryEveryUnnamedByte) {
  UsersSysFixtureDoor f(UsersSysFixture());
  Door& door = f.harness.door;
  EXPECT_EQ(door.session.areaCount, 3);
  EXPECT_EQ(door.lastRead[0], 10);
  EXPECT_EQ(door.lastRead[1], -1);
  EXPECT_EQ(door.lastRead[2], 70000);
  // Index 3 is one past the file's three areas; it must read as 0 and not pick up the first bit
  // field bytes that follow the table.
  EXPECT_EQ(door.lastRead[3], 0);
  EXPECT_EQ(door.session.registeredConfs, (std::vector<uint8_t>{0x05, 0x00, 0x00}));
  EXPECT_EQ(door.session.lockedOutConfs, (std::vector<uint8_t>{0x02, 0x00, 0x00}));
  EXPECT_EQ(door.session.confBits4, (std::vector<uint8_t>{0x01, 0x00, 0x80}));
  EXPECT_EQ(door.session.usersRecord.pageLength, 24);

  door.session.usersHeader.updatedFlag = 1;
  door.lastRead[1] = 5;
  door.session.registeredConfs[0] = 0;  // bit fields are never written
  WriteUsersSys(door);
  // Built from a fresh fixture with just the two permitted changes, so comparing whole files also
  // catches writes to the patterned bytes, the bit fields or the tail.
  std::vector<uint8_t> expected = UsersSysFixture();
  expected[39] = 1;
  // Entry 1 lies at 258 + 4 * 1 = 262.
  Put32(expected, 262, 5);
  EXPECT_EQ(ReadBytes(f.path), expected);

  // The pair around a transfer: save writes only the table, reload undoes.
  door.session.usersHeader.stored[0] = 0xEE;
  door.lastRead[2] = 71000;
  SaveLastReadTable(door);
  Put32(expected, 266, 71000);
  EXPECT_EQ(ReadBytes(f.path), expected);
  // This value is never saved, so the reload must bring back the 71000 from the file.
  door.lastRead[2] = 1;
  ReloadLastReadTable(door);
  EXPECT_EQ(door.lastRead[2], 71000);
}

// The header, the record and the table go out as one write: when it fails
// (a write refused, or a disk without room for a table that grows the file)
// USERS.SYS is as it was, never a new header beside old pointers.
TEST(UsersSys, AFailedWriteLeavesTheFileAsItWas) {
  std::vector<uint8_t> shortFile = UsersSysFixture();
  // 262 bytes leave room for one pointer while the header still says three areas, so writing the
  // table back has to make the file longer.
  shortFile.resize(262);
  struct Case {
    const char* rule;
    std::vector<uint8_t> bytes;
  } cases[] = {{"fail:1", UsersSysFixture()}, {"full:3", shortFile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    UsersSysFixtureDoor f(c.bytes);
    Door& door = f.harness.door;
    door.session.usersHeader.updatedFlag = 1;
    door.session.usersRecord.pageLength = 10;
    door.lastRead[0] = 99;
    door.lastRead[2] = 5;
    // Both rounds use the same changed records: a failed write leaves the changes in memory, and
    // the second round tries again to get them to the file.
    for (bool wholeWrite : {true, false}) {
      // Set up only after the fixture has written and read its file, and lifted at the end of each
      // round, so it hits just the write under test and starts afresh for the next one.
      testsupport::ScopedWriteFault fault(c.rule);
      ASSERT_TRUE(fault.ok);
      // The overloads that take the session and the table are used here, since they let the
      // DosError out to the caller, where the test can catch it.
      EXPECT_THROW(wholeWrite ? WriteUsersSys(door.session, door.lastRead)
                              : SaveLastReadTable(door.session, door.lastRead),
                   platform::DosError);
      EXPECT_EQ(ReadBytes(f.path), c.bytes);
    }
  }
}

TEST(UsersSys, EntriesAbove500AreKeptAndWrittenBackUnchanged) {
  std::vector<uint8_t> b(258 + 4 * 503 + 4 * 503, 0);
  Put16(b, 8, 503);
  // Entry i holds i * 3, so each one differs and entry 500 must read 1500.
  for (int i = 0; i < 503; ++i) Put32(b, 258 + 4 * size_t(i), i * 3);
  UsersSysFixtureDoor f(b);
  Door& door = f.harness.door;
  EXPECT_EQ(door.lastRead[500], 1500);
  door.lastRead[500] = 7;
  SaveLastReadTable(door);
  // Entry 500 lies at 258 + 2000 = 2258. All the others, including 501 and 502, must keep their
  // values.
  Put32(b, 258 + 4 * 500, 7);
  EXPECT_EQ(ReadBytes(f.path), b);
}

TEST(UsersSys, AreaCountBeyondTheFileReadsZeros) {
  // The header claims 100 areas but the file ends after two pointers. The remaining entries and
  // the bit fields, sized by the claimed count, must come out as zeros.
  std::vector<uint8_t> b(258 + 8, 0);
  Put16(b, 8, 100);
  Put32(b, 258, 4);
  Put32(b, 262, 9);
  UsersSysFixtureDoor f(b);
  Door& door = f.harness.door;
  EXPECT_EQ(door.lastRead[1], 9);
  EXPECT_EQ(door.lastRead[2], 0);
  EXPECT_EQ(door.session.confBits4, std::vector<uint8_t>(100, 0));

  // Three bytes end before the area count at offset 8, so the count reads 0 and the bit fields are
  // empty, yet the bytes that are there still reach the header.
  UsersSysFixtureDoor tiny(std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(tiny.harness.door.session.areaCount, 0);
  EXPECT_EQ(tiny.harness.door.session.usersHeader.stored[2], 3);
  EXPECT_TRUE(tiny.harness.door.session.registeredConfs.empty());
}

// A whole board on drive C: and the door's home directory entered.
struct BoardFixture {
  ScopedHomeDir tmp;
  testsupport::BoardPlan plan;
  testsupport::BoardPaths paths;
  std::unique_ptr<testsupport::DoorHarness> harness;
  int callerEnd = -1, portEnd = -1;

  BoardFixture() {
    plan.sampleDoorFiles = true;  // protocol files; the catalogue is replaced
    plan.doorUser.present = true;
    plan.doorUser.lastDate = "07-04-93";
  }
  // The harness goes first, so that the door is gone before its end of the line is closed. The
  // environment belongs to the whole process, and a COM2 or PCBDOOR setting left behind would
  // reach the next test.
  ~BoardFixture() {
    harness.reset();
    for (int fd : {callerEnd, portEnd})
      if (fd >= 0) close(fd);
    unsetenv("KORVEX_COM2");
    unsetenv("PCBDOOR");
  }
  void Write() {
    paths = testsupport::WriteBoard(tmp.path(), plan);
    setenv("KORVEX_DRIVE_C", paths.root.c_str(), 1);
    std::string catalogue;
    // Every entry but one names its own number, so the screen text shows which entries were
    // printed. Entry 142 is the banner and carries the version mark to be replaced.
    for (int n = 1; n <= 200; ++n)
      catalogue += (n == 142 ? std::string("Korvex v#.##") : "E" + std::to_string(n)) + "\r\n";
    WriteBytes(paths.doorDir + "/KORVEX.MSG", catalogue);
    // StartUp takes the door's home directory from the current directory, so this must come before
    // Run.
    if (chdir(paths.doorDir.c_str()) != 0) std::abort();
    harness = std::make_unique<testsupport::DoorHarness>(false);
    // Cleared so that a true value after the run can only come from the set-up itself.
    harness->door.session.localSession = false;
  }
  // The caller's line on COM2, a socket pair.
  void Remote() {
    // Must run before Write, which stores these call values. 4800 is neither class limit, so the
    // test also covers the choice of class.
    plan.call.connectSpeed = "4800";
    plan.call.comPort = '2';
    plan.call.graphics = false;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
    callerEnd = pair[0];
    portEnd = pair[1];
    // The door gets one end by descriptor number; the test keeps the other and reads there what a
    // caller would see.
    setenv("KORVEX_COM2", ("fd:" + std::to_string(portEnd)).c_str(), 1);
  }
  // Takes what has arrived without waiting: recv fails once nothing is left, which ends the loop.
  // The bytes are consumed, so a second call returns only newer output.
  std::string Caller() {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(callerEnd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      bytes.append(buffer, size_t(n));
    return bytes;
  }
  // Gives -1 when the set-up completes and the door would go on to its prompt, otherwise the exit
  // code of the ending.
  int Run() {
    return harness->RunUntilExit([&] {
      StartUp(harness->door, "");
      PrepareSession(harness->door);
    });
  }
};

TEST(SessionSetUp, RemoteCallerSeesTheOpeningScreenInOrder) {
  BoardFixture f;
  f.Remote();
  setenv("PCBDOOR", "D;G", 1);
  f.Write();
  ASSERT_EQ(f.Run(), -1);
  // The entries that StartUp prints are absent, because the caller's line is not in use until the
  // session set-up. The banner "Korvex v1.16" has 12 characters, hence (80 - 12) / 2 = 34 blanks.
  EXPECT_EQ(f.Caller(), "\r\n\r\n\r\n\r\n\r\nE16\r\nE17\r\nE18\r\n\r\nE19\r\n" +
                            std::string(34, ' ') + "Korvex v1.16\r\n\r\nE20\r\n....." +
                            "\r\n\r\nE21\r\n");
  const Door& door = f.harness->door;
  const SessionContext& s = door.session;
  EXPECT_TRUE(s.remoteSession);
  EXPECT_FALSE(s.localSession);
  EXPECT_EQ(s.connectSpeed, 4800);
  EXPECT_EQ(s.perConferenceLimit, 200);  // class 2400
  EXPECT_EQ(s.perPacketLimit, 500);
  // Seconds and minutes since midnight; the harness clock stands at noon.
  EXPECT_EQ(s.doorStartTime, 12 * 3600);
  EXPECT_EQ(s.doorStartMinute, 12 * 60);
  EXPECT_EQ(door.terminal.commandStack, "D G");
  EXPECT_TRUE(door.terminal.f10Enabled);
  // The name is padded to 25 characters, 8 + 17, while the status line below is filled to 79, 14 +
  // 65.
  EXPECT_EQ(s.callerName, "JOHN DOE" + std::string(17, ' '));
  EXPECT_EQ(door.terminal.statusLine1, "User: JOHN DOE" + std::string(65, ' '));
  // The plan's 07-04-93 is month, day, year; turned to year first, dates compare correctly as text
  // within a century.
  EXPECT_EQ(s.lastOnYymmdd, "930704");
  EXPECT_EQ(s.areaCount, 10);
  EXPECT_EQ(door.user.maxConference, 10);  // 39 in KORVEX.USR, lowered to areaCount
  EXPECT_EQ(testsupport::ReadUsersSys(f.paths.usersSys).updatedFlag, 1);
  EXPECT_EQ(fs::current_path(), fs::path(f.paths.doorDir));
  EXPECT_TRUE(fs::is_directory(f.paths.doorDir + "/KXWORK"));
}

TEST(SessionSetUp, LocalSessionOpensNoPortAndShowsEveryStepInOrder) {
  BoardFixture f;
  f.Write();
  ASSERT_EQ(f.Run(), -1) << f.harness->TakeScreen();
  const SessionContext& s = f.harness->door.session;
  EXPECT_TRUE(s.localSession);
  EXPECT_FALSE(s.remoteSession);
  EXPECT_FALSE(f.harness->door.terminal.port.IsOpen());
  EXPECT_EQ(s.connectSpeed, 0);
  // A local session has speed 0, which SpeedClassOf would put in the lowest class; the limit of
  // 1000 shows that it is not treated as a slow caller.
  EXPECT_EQ(s.perPacketLimit, 1000);
  std::string screen = f.harness->TakeScreen();
  size_t at = 0;
  for (const char* text : {"E13", "E14", "E15", "E16\r\nE17\r\nE18\r\n\r\nE19\r\n",
                           "Korvex v1.16\r\n", "E20\r\n", "..", ".\r\n\r\nE21\r\n"}) {
    // Each search starts where the last text was found, which checks the order. After a miss the
    // position is npos, so the later texts are reported missing as well.
    at = screen.find(text, at);
    EXPECT_NE(at, std::string::npos) << text;
  }
}

TEST(SessionSetUp, MissingOrEmptyUsersSysAbortsWithoutWriting) {
  for (bool empty : {false, true}) {
    BoardFixture f;
    f.Write();
    if (empty)
      WriteBytes(f.paths.usersSys, "");
    else
      fs::remove(f.paths.usersSys);
    // Taken before the run, to show below that the aborted set-up left PCBOARD.SYS as it was.
    std::vector<uint8_t> pcbSys = ReadBytes(f.paths.pcboardSys);
    EXPECT_EQ(f.Run(), 1);
    std::string screen = f.harness->TakeScreen();
    size_t at = screen.find("\r\nUSERS.SYS not found!  Aborting Door");
    EXPECT_NE(at, std::string::npos);
    // The caller uses ANSI: the board's colours are restored, no line end.
    std::string restore = ColourRestoreSequence(f.harness->door.board);
    // The cursor sequence is 7 bytes long, so this position means that the restore sequence and
    // the cursor move are the very last output.
    EXPECT_EQ(screen.find(restore + "\x1b[24;1H", at), screen.size() - restore.size() - 7);
    // The file exists afterwards only in the round that put an empty one there: opening it must
    // not create a missing USERS.SYS.
    EXPECT_EQ(fs::exists(f.paths.usersSys), empty);
    if (empty) {
      EXPECT_EQ(fs::file_size(f.paths.usersSys), 0u);
    }
    EXPECT_EQ(ReadBytes(f.paths.pcboardSys), pcbSys);
    EXPECT_EQ(fs::current_path(), fs::path(f.paths.doorDir));
  }
}

}  // namespace

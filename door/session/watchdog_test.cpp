// Time accounting, the endings and the caller log, on a fake clock with the
// board's files in a temporary directory.
#include "door/session/watchdog.h"

#include <gtest/gtest.h>

#include "door/session/door.h"
#include "door/session/watchdog_fixture.h"
#include "platform/bytes.h"

namespace {

using watchdog_test::LogLineBytes;
using watchdog_test::SessionFixture;

// Runs the time accounting, the session endings, the countdown and the caller log against real
// files in a temporary directory, with a fake clock that starts at noon. The endings leave by
// throwing DoorExit, so they are called through RunUntilExit, which gives the exit code, or -1
// when the call simply returned. The tests then read the board files and what the caller received.
// LogOffLines builds the three log lines of a log-off, so that a whole log can be compared byte
// for byte; the row of stars already fills its 62 columns and needs no padding.
std::string LogOffLines(const std::string& minutes, const std::string& stamp) {
  return LogLineBytes("      Minutes Used: " + minutes) +
         LogLineBytes(stamp + "  JOHN DOE Off Thru Korvex Door") + std::string(62, '*') + "\r\n";
}

TEST(UpdateTimeLeft, CountsWholeMinutesAndEndsAtZero) {
  // Seconds are divided by 60 with the rest dropped: 1799 is 29 minutes and leaves 1, 1800 leaves
  // 0 and ends the session. At 1860 the result is -1 and the call returns, because only exactly 0
  // starts the time-up path here.
  struct Case {
    int seconds;
    int16_t minutesLeft;
    bool timeUp;
  } cases[] = {
      {0, 30, false}, {90, 29, false}, {1799, 1, false}, {1800, 0, true}, {1860, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    SessionFixture f;
    f.door().session.minutesRemaining = 30;
    f.h.clock.Advance(c.seconds);
    int code = f.h.RunUntilExit([&] { UpdateTimeLeft(f.door()); });
    EXPECT_EQ(f.door().watchdog.minutesLeft, c.minutesLeft);
    EXPECT_EQ(code, c.timeUp ? 0 : -1);
    std::string caller = f.h.TakeCaller();
    EXPECT_EQ(caller.find("Your time is used up.") != std::string::npos, c.timeUp);
    // The fixture creates no caller log, so the file exists only if LogOff got as far as writing
    // to it.
    EXPECT_EQ(f.Exists("CALLER"), c.timeUp);
  }
}

TEST(UpdateTimeLeft, KeepsCountingAcrossMidnight) {
  SessionFixture f;
  Door& door = f.door();
  f.h.clock.Set(12, 22, 2026, 23 * 3600 + 59 * 60);  // 23:59:00
  door.session.doorStartTime = 23 * 3600 + 59 * 60;
  door.session.minutesRemaining = 30;
  UpdateTimeLeft(door);
  EXPECT_EQ(door.watchdog.minutesLeft, 30);
  // The clock falls from 86340 to 60, more than half a day back, so one midnight is counted: 60 +
  // 86400 - 86340 = 120 seconds. The SecondsInDoor call below reads the same second again and must
  // not add another day.
  f.h.clock.Advance(120);  // 00:01:00 the next day
  UpdateTimeLeft(door);
  EXPECT_EQ(door.watchdog.minutesLeft, 28);
  EXPECT_EQ(SecondsInDoor(door), 120);
  f.h.clock.Advance(27 * 60 + 59);
  UpdateTimeLeft(door);
  EXPECT_EQ(door.watchdog.minutesLeft, 1);
  f.h.clock.Advance(1);
  EXPECT_EQ(f.h.RunUntilExit([&] { UpdateTimeLeft(door); }), 0);
  EXPECT_EQ(door.watchdog.minutesLeft, 0);
}

TEST(UpdateTimeLeft, ClockSetBackIsNoMidnight) {
  SessionFixture f;
  Door& door = f.door();
  f.h.clock.Advance(600);
  UpdateTimeLeft(door);
  EXPECT_EQ(door.watchdog.minutesLeft, 50);
  // The reading drops from 43800 to 43500, far less than half a day, so no day is added. Elapsed
  // time shrinks to 300 seconds and the caller gets five minutes back.
  f.h.clock.Set(12, 22, 2026, 12 * 3600 + 300);  // five minutes back
  UpdateTimeLeft(door);
  EXPECT_EQ(door.watchdog.minutesLeft, 55);
}

TEST(MinutesUsed, SinceTheBoardLogon) {
  // In the third case 5 - 1430 = -1425 is below -720, so a day is added: 15 minutes before the
  // door plus 1 in it. The seconds count from doorStartTime, which stays at noon whatever
  // doorStart says.
  struct Case {
    int16_t logon, doorStart;
    int seconds;
    int16_t used;
  } cases[] = {
      {600, 610, 125, 12},  // 2 in the door + 10 before it
      {720, 720, 59, 0},    // below one minute counts as 0
      {1430, 5, 60, 16},    // logon before midnight, door after it
      {611, 610, 125, 1},   // clocks a minute apart: no day is charged
      {612, 610, 60, 0},    // and below 1 is still 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used);
    SessionFixture f;
    f.door().session.logonMinute = c.logon;
    f.door().session.doorStartMinute = c.doorStart;
    f.h.clock.Advance(c.seconds);
    EXPECT_EQ(MinutesUsed(f.door()), c.used);
  }
}

TEST(LogOff, RewritesBoardFilesLogsAndHangsUp) {
  SessionFixture f;
  Door& door = f.door();
  door.session.logonMinute = 600;
  door.session.doorStartMinute = 610;
  door.session.usersRecord.pageLength = 2;  // a pause after every line elsewhere
  f.WriteFile("GOODBYE", "Bye one\r\nBye two\r\nBye three\r\n");
  f.h.clock.Advance(125);

  EXPECT_EQ(f.h.RunUntilExit([&] { LogOff(door); }), 0);

  // The six pcbSys bytes and 122 blanks replace the first 128 bytes; the last 16 stay as the board
  // wrote them.
  EXPECT_EQ(f.ReadFile("PCBOARD.SYS"), "ABCDEF" + std::string(122, ' ') + std::string(16, 'p'));
  EXPECT_EQ(f.ReadFile("CALLER"), LogOffLines("12", "12-22-26 (12:02)"));
  std::string users = f.ReadFile("USERS.SYS");
  ASSERT_EQ(users.size(), 258u);
  // The user's record starts after the first 40 bytes of the file; the offsets below count from
  // there.
  const uint8_t* record = reinterpret_cast<const uint8_t*>(users.data()) + 40;
  EXPECT_EQ(platform::GetS16(record + 180), 17);    // 5 + 12
  EXPECT_EQ(platform::GetU16(record + 92), 46377);  // 12-22-2026
  EXPECT_EQ(users.substr(40 + 94, 6), "12:02 ");

  // Take the caller's text before LineDropped, which reads and discards whatever is still on the
  // line.
  std::string caller = f.h.TakeCaller();
  EXPECT_NE(caller.find("Bye one\r\nBye two\r\nBye three\r\n"), std::string::npos);
  EXPECT_EQ(caller.find("Press any key"), std::string::npos);
  EXPECT_NE(caller.find("Thanks For Calling JOHN!\r\n"), std::string::npos);
  EXPECT_NE(caller.find("Minutes used: 12"), std::string::npos);
  EXPECT_TRUE(f.LineDropped());
  EXPECT_TRUE(door.watchdog.ending);
}

TEST(LogOff, MissingGoodbyeScreenIsQuiet) {
  SessionFixture f;
  EXPECT_EQ(f.h.RunUntilExit([&] { LogOff(f.door()); }), 0);
  EXPECT_EQ(f.h.TakeCaller().find("Warning"), std::string::npos);
  // LogOff turns the missing-file warning off before it shows the goodbye file, so the log holds
  // no warning line either. The 5 minutes are those between logon (715) and door start (720).
  EXPECT_EQ(f.ReadFile("CALLER"), LogOffLines("5", "12-22-26 (12:00)"));
}

TEST(LogOff, WaitsForTheModemBufferByConnectSpeed) {
  // Two seconds are added for each of the limits 9600, 2400 and 1200 that the speed is below: 1200
  // gives 1 + 2 + 2 = 5. Speed 0 skips the buffer delay, but the line is still dropped.
  struct Case {
    int16_t speed;
    double slept;  // the one-second pause plus the buffer delay
  } cases[] = {{0, 1}, {9600, 1}, {4800, 3}, {2400, 3}, {1200, 5}, {300, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    SessionFixture f;
    f.door().session.connectSpeed = c.speed;
    double before = f.h.clock.slept;
    EXPECT_EQ(f.h.RunUntilExit([&] { LogOff(f.door()); }), 0);
    EXPECT_EQ(f.h.clock.slept - before, c.slept);
    EXPECT_TRUE(f.LineDropped());
  }
}

TEST(LogOff, CommandLineLocalSessionLeavesBoardFilesAndLogAlone) {
  SessionFixture f(false);
  f.door().session.commandLineLocal = true;
  EXPECT_EQ(f.h.RunUntilExit([&] { LogOff(f.door()); }), 0);
  EXPECT_FALSE(f.Exists("CALLER"));
  EXPECT_EQ(f.ReadFile("PCBOARD.SYS"), std::string(144, 'p'));
  EXPECT_NE(f.h.TakeScreen().find("Thanks For Calling JOHN!"), std::string::npos);
}

TEST(QuitToBoard, KeepsTheCallerOnLineAndLogsNothing) {
  SessionFixture f;
  Door& door = f.door();
  f.h.clock.Advance(61);
  EXPECT_EQ(f.h.RunUntilExit([&] { QuitToBoard(door); }), 0);
  EXPECT_FALSE(f.Exists("CALLER"));
  EXPECT_EQ(f.ReadFile("PCBOARD.SYS"), std::string(144, 'p'));
  EXPECT_NE(f.h.TakeCaller().find("Back to the board..."), std::string::npos);
  // QuitToBoard closes the port without lowering DTR first, which is what separates it from LogOff
  // for the caller.
  EXPECT_FALSE(f.LineDropped());
  EXPECT_EQ(door.user.settings.lastDate, "12-22-26");
  EXPECT_EQ(door.user.settings.lastTime, "12:01");
}

TEST(Endings, NeverRunTwice) {
  SessionFixture f;
  Door& door = f.door();
  EXPECT_EQ(f.h.RunUntilExit([&] { LogOff(door); }), 0);
  std::string log = f.ReadFile("CALLER");
  f.h.TakeCaller();
  door.terminal.port.carrierLost = true;
  // The unary plus turns each lambda into a plain function pointer; without it the list would hold
  // five different types and the loop would not compile.
  for (auto ending : {+[](Door& d) { LogOff(d); }, +[](Door& d) { QuitToBoard(d); },
                      +[](Door& d) { TimeUpPath(d); }, +[](Door& d) { KeyboardTimeoutPath(d); },
                      +[](Door& d) { CarrierLossPath(d); }}) {
    EXPECT_EQ(f.h.RunUntilExit([&] { ending(door); }), -1);
  }
  EXPECT_EQ(f.ReadFile("CALLER"), log);
}

TEST(CarrierLoss, LogsOnceAndLogsOffWithoutWaitingForTheGoneLine) {
  SessionFixture f;
  Door& door = f.door();
  door.session.connectSpeed = 300;  // would wait 1 + 6 seconds for a caller still there
  f.h.HangUp();
  door.terminal.port.carrierLost = true;
  double before = f.h.clock.slept;
  EXPECT_EQ(f.h.RunUntilExit([&] { CarrierLossPath(door); }), 0);
  EXPECT_EQ(f.h.clock.slept - before, 0);
  // CarrierLossPath sets only this flag and leaves `ending` to LogOff, which would return at once,
  // without logging or hanging up, if it found `ending` already set.
  EXPECT_TRUE(door.watchdog.carrierHandled);
  std::string expected =
      LogLineBytes("      User Dropped Carrier") + LogOffLines("5", "12-22-26 (12:00)");
  EXPECT_EQ(f.ReadFile("CALLER"), expected);
  EXPECT_EQ(f.h.RunUntilExit([&] { CarrierLossPath(door); }), -1);
  EXPECT_EQ(f.ReadFile("CALLER"), expected);
}

TEST(LogLine, FixedLinesAppended) {
  SessionFixture f;
  Door& door = f.door();
  f.WriteFile("CALLER", "old\r\n");
  LogLine(door, "short");
  // Text beyond 62 characters is cut off, not wrapped, and an empty text still takes up a full
  // line of blanks.
  LogLine(door, std::string(70, 'x'));
  LogLine(door, "@X0Ccolour kept");
  LogLine(door, "");
  EXPECT_EQ(f.ReadFile("CALLER"),
            "old\r\nshort" + std::string(57, ' ') + "\r\n" + std::string(62, 'x') + "\r\n" +
                "@X0Ccolour kept" + std::string(47, ' ') + "\r\n" + std::string(62, ' ') + "\r\n");
}

TEST(LogLine, MultinodeWritesThePerNodeFile) {
  SessionFixture f;
  f.door().config.multinode = true;
  // LogLine uses the configured path as it stands and adds no node number, so the path must
  // already name the node's own file.
  f.door().board.callerLogPath = f.dir + "CALLER3";
  LogLine(f.door(), "node three");
  EXPECT_EQ(f.ReadFile("CALLER3"), LogLineBytes("node three"));
}

TEST(LogLine, NoneInACommandLineLocalSession) {
  SessionFixture f(false);
  f.door().session.commandLineLocal = true;
  LogLine(f.door(), "anything");
  EXPECT_FALSE(f.Exists("CALLER"));
}

TEST(LogLine, UnwritableLogEndsWithItsOwnText) {
  SessionFixture f;
  f.door().board.callerLogPath = f.dir + "NO/SUCH/DIR/CALLER";
  // A log that cannot be opened ends the session with code 1, where a normal ending gives 0.
  EXPECT_EQ(f.h.RunUntilExit([&] { LogLine(f.door(), "x"); }), 1);
  EXPECT_NE(f.h.TakeCaller().find(" during log entry - Returning to board"), std::string::npos);
}

// The countdown: one shown count per idle second. `pieces` are delivered
// one per idle wait; the first wait is the pause before the count.
struct CountdownCase {
  const char* name;
  std::vector<std::string> callerPieces;
  std::string localKey;  // typed at the first count instead
  const char* lastShown;
  // The count that would come next, or null when the countdown runs to its end.
  const char* notShown;
  int code;
};

TEST(AutoLogoffCountdown, CountsDownAndAnswersKeys) {
  const CountdownCase cases[] = {
      {"runs out", {}, "", " 0 seconds", nullptr, 0},
      {"H at seven", {"", "", "", "", "h"}, "", " 7 seconds", " 6 seconds", 0},
      {"Enter at ten", {"", "\r"}, "", "10 seconds", " 9 seconds", -1},
      {"other keys ignored", {"", "x", "q"}, "", " 0 seconds", nullptr, 0},
      {"local H", {""}, "H", "10 seconds", " 9 seconds", 0},
  };
  for (const CountdownCase& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    // An empty piece lets one wait pass without a key. For "H at seven" the first covers the pause
    // and the next three the counts 10, 9 and 8, so "h" arrives at 7; lower case works because the
    // key is upper-cased.
    for (const std::string& piece : c.callerPieces) f.h.ScriptCaller(piece);
    if (!c.localKey.empty()) f.h.ScriptLocal(c.localKey);
    int code = f.h.RunUntilExit([&] { AutoLogoffCountdown(f.door()); });
    EXPECT_EQ(code, c.code);
    std::string caller = f.h.TakeCaller();
    EXPECT_NE(caller.find(std::string("Logging off in ") + c.lastShown), std::string::npos);
    if (c.notShown) {
      EXPECT_EQ(caller.find(c.notShown), std::string::npos);
    }
    EXPECT_EQ(f.Exists("CALLER"), c.code == 0);
  }
}

TEST(AutoLogoffCountdown, ShowsEveryCountInTwoColumns) {
  SessionFixture f;
  EXPECT_EQ(f.h.RunUntilExit([&] { AutoLogoffCountdown(f.door()); }), 0);
  std::string caller = f.h.TakeCaller();
  size_t at = 0;
  for (const char* count : {"10", " 9", " 8", " 7", " 6", " 5", " 4", " 3", " 2", " 1", " 0"}) {
    // Each search starts at the previous match, so the counts must appear in falling order. The
    // "\r" returns to the start of the line, and the blank before a single digit lets " 9" fully
    // cover "10".
    at = caller.find(std::string("Logging off in ") + count + " seconds, H hangs up, Enter stays\r",
                     at);
    ASSERT_NE(at, std::string::npos) << count;
  }
}

// The first count shown for each template; "H" at once ends the count.
TEST(AutoLogoffCountdown, StartCountFromTheTemplate) {
  struct Case {
    const char* templ;
    const char* firstShown;
  } cases[] = {
      {"Bye in ;", "Bye in 10\r"},           // no marks: the text leads the count
      {"Bye in #5# s;", "Bye in  5 s\r"},    // one digit, right-aligned
      {"Bye in # 3 # s;", "Bye in  3 s\r"},  // blanks around the number
      {"Bye in #100# s;", "Bye in 10 s\r"},  // more than two columns: from 10
      {"Bye in #x# s;", "Bye in 10 s\r"},    // not a number: from 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ);
    SessionFixture f;
    f.door().catalogue.entries[111] = c.templ;
    // Uses up the pause before the count, so that "H" arrives during the first count shown.
    f.h.ScriptCaller("");
    f.h.ScriptCaller("H");
    EXPECT_EQ(f.h.RunUntilExit([&] { AutoLogoffCountdown(f.door()); }), 0);
    // The "\r" right after the text shows that the final ";" is not sent to the caller and that no
    // line end follows the count.
    EXPECT_NE(f.h.TakeCaller().find(c.firstShown), std::string::npos);
  }
}

}  // namespace

// The real door in whole sessions: the caller on a pseudo-terminal, the
// sysop's screen on another, the board's files in a temporary drive C:.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <regex>

#include "tests/door_run.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using e2e::Visible;

// Runs complete door sessions and checks what the caller and the sysop see, how the process ends
// and which board files it changed. Most tests build a board with CallerBoard, start the door on
// it, wait for the prompt, type or cut the line, and compare files with copies taken before. The
// log-off tests share ExpectLoggedOff, which needs a ".before" copy of USERS.SYS made by the test.
// Files are compared after the door has exited, since it may still write until then.
const char* const ESC_BRIGHT_YELLOW = "\x1b[0;1;33;40m";
const char* const ESC_BRIGHT_MAGENTA = "\x1b[0;1;35;40m";
const char* const ESC_BRIGHT_WHITE = "\x1b[0;1;37;40m";
const char* const ESC_BRIGHT_CYAN = "\x1b[0;1;36;40m";
const char* const ESC_WHITE_ON_BLUE = "\x1b[0;1;37;44m";
const char* const PROMPT = " Korvex Command? ";

// A catalogue whose entries name themselves ("M16" is entry 16), so the
// bytes the caller gets show which entry was printed where.
std::vector<std::string> TestCatalogue() {
  std::vector<std::string> lines;
  for (int k = 1; k <= 200; ++k) lines.push_back("M" + std::to_string(k));
  // The code in front of the text sets bright white on blue. An ANSI caller gets it as an escape
  // sequence and a plain caller gets "M16" alone, so one entry tests both.
  lines[16 - 1] = "@X1FM16";
  // The ";" holds back the line end, which is why the dots in OpeningBytes follow "M20" on the
  // same line.
  lines[20 - 1] = "M20;";
  lines[114 - 1] = "M114;";
  // The door puts its version in place of the "#" signs; OpeningBytes expects "Korvex v1.16" from
  // this entry.
  lines[142 - 1] = "Korvex v#.##";
  return lines;
}

std::string Today(const char* format) {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, format, &local);
  return text;
}

// Local time as minutes since midnight, 0 to 1439: 13:05 gives 785.
int MinuteOfDay() {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  return local.tm_hour * 60 + local.tm_min;
}

// Gives exactly 62 characters for text of any length: 62 blanks are added first and the sum is
// then cut, so empty text becomes a blank line and longer text loses its end.
std::string Pad62(const std::string& text) {
  return (text + std::string(62, ' ')).substr(0, 62);
}

// The door with the self-naming catalogue.
struct DoorRun : e2e::DoorRun {
  // Set in the constructor because Write replaces KORVEX.MSG when the catalogue is not empty. A
  // test may still change it before Start.
  DoorRun() { catalogue = TestCatalogue(); }
};

// A remote caller known to the door, at 9600 bps on COM1, without ANSI.
BoardPlan CallerBoard() {
  BoardPlan plan;
  plan.caller.name = "JOHN DOE";
  plan.caller.firstName = "JOHN";
  plan.caller.lastRead = {3, 0, 7};
  plan.caller.registered = {0, 1};
  plan.call.connectSpeed = "9600";
  plan.call.comPort = '1';
  plan.call.graphics = false;
  plan.call.minutesRemaining = 60;
  // Five minutes ago, so a log-off has a known time to book. Adding 1440 keeps the value from
  // going negative just after midnight: at 00:02 it is (2 + 1440 - 5) % 1440 = 1437, which is
  // 23:57.
  plan.call.logonMinute = int16_t((MinuteOfDay() + 1440 - 5) % 1440);
  plan.conferences.resize(3);
  plan.conferences[0].record.name = "MAIN BOARD";
  plan.conferences[0].messages.resize(2);
  plan.conferences[0].messages[0].number = 1;
  plan.conferences[0].messages[1].number = 2;
  plan.conferences[1].record.name = "GENERAL";
  plan.conferences[2].record.name = "PROGRAMMING";
  plan.doorUser.present = true;
  plan.goodbyeLines = {"BYE-SCREEN"};
  plan.usersFill = 0xA5;
  // A fill that is not blank lets ExpectLoggedOff tell blanks written by the door from bytes that
  // were there before.
  plan.pcbSysFill = 'z';
  return plan;
}

// Everything the caller receives from the open port to the first prompt.
std::string OpeningBytes(bool ansi) {
  // Drops the colour codes for a plain caller, so both kinds share one expected text and differ in
  // nothing but colour.
  auto c = [ansi](const char* code) { return ansi ? std::string(code) : std::string(); };
  std::string banner = "Korvex v1.16";
  // The banner is centred on 80 columns: its 12 characters get (80 - 12) / 2 = 34 blanks in front.
  // The "60 min. left" comes from minutesRemaining in CallerBoard. White followed at once by
  // yellow is expected as sent, though the white colours no text.
  return "\r\n\r\n\r\n\r\n\r\n" + c(ESC_WHITE_ON_BLUE) + "M16\r\nM17\r\nM18\r\n\r\nM19\r\n" +
         std::string((80 - banner.size()) / 2, ' ') + banner + "\r\n" + "\r\nM20" + "....." +
         "\r\n\r\n" + "M21\r\n" + "\r\n" + c(ESC_BRIGHT_YELLOW) + "(" + c(ESC_BRIGHT_MAGENTA) +
         "60 min. left" + c(ESC_BRIGHT_YELLOW) + ")" + c(ESC_BRIGHT_WHITE) + c(ESC_BRIGHT_YELLOW) +
         PROMPT + c(ESC_BRIGHT_CYAN);
}

TEST(DoorSession, CallerReceivesTheOpeningScreenUpToThePrompt) {
  struct Case {
    PtyProcessOptions::LineMode line;
    bool ansi;
  } cases[] = {{PtyProcessOptions::LINE_PATH, false}, {PtyProcessOptions::LINE_FD, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ansi ? "descriptor line, ANSI caller" : "device line, plain caller");
    DoorRun run;
    BoardPlan plan = CallerBoard();
    plan.call.graphics = c.ansi;
    run.Start(plan, {}, c.line);
    std::string want = OpeningBytes(c.ansi);
    // Waits for the complete text rather than the prompt, because the ANSI form ends with a colour
    // code after the prompt.
    ASSERT_TRUE(run.door->WaitForCaller(want)) << Visible(run.door->CallerOutput());
    // The opening lines (entries 1 to 15) are the local screen's alone.
    EXPECT_EQ(Visible(run.door->CallerOutput()), Visible(want));
    EXPECT_NE(run.door->ScreenOutput().find("M1"), std::string::npos);
  }
}

TEST(DoorSession, SetUpFailuresAfterThePortOpensReachTheCaller) {
  struct Case {
    const char* missing;
    const char* notice;
  } cases[] = {
      {"USERS.SYS", "\r\nUSERS.SYS not found!  Aborting Door\r\n"},
      {"CNAMES.@@@", "\r\nFatal Error  53 - Returning to board\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    DoorRun run;
    // Write and Launch are called separately here, so that the file can be removed after the board
    // is written and before the door looks for it.
    run.Write(CallerBoard());
    fs::remove(run.paths.pcbDir + "/" + c.missing);
    run.Launch();
    ExitStatus status = run.AwaitExit();
    ASSERT_TRUE(status.ended);
    EXPECT_FALSE(status.signalled);
    const std::string& got = run.door->CallerOutput();
    // Without this check a shorter output would make the subtraction below wrap round. Just the
    // end is compared, as opening text may come before the notice.
    ASSERT_GE(got.size(), std::string(c.notice).size()) << Visible(got);
    EXPECT_EQ(Visible(got.substr(got.size() - std::string(c.notice).size())), Visible(c.notice));
    // Nothing of the board's door files is written, nor created.
    EXPECT_EQ(ReadFileBytes(run.paths.pcboardSys), run.pcbSysBefore);
    // A missing USERS.SYS must stay missing: a door that opened it with creation would leave an
    // empty file for the board to find.
    if (std::string(c.missing) == "USERS.SYS")
      EXPECT_FALSE(fs::exists(run.paths.usersSys));
    else
      EXPECT_EQ(ReadFileBytes(run.paths.usersSys), run.usersSysBefore);
    EXPECT_TRUE(ReadCallerLog(run.paths.callerLog).lines.empty());
  }
}

TEST(DoorSession, QuitReturnsToTheBoardLeavingTheDoorFilesAlone) {
  struct Case {
    const char* how;
    bool typeAhead;
  } cases[] = {{"typed at the prompt", false}, {"typed ahead in PCBDOOR", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    DoorRun run;
    std::vector<std::pair<std::string, std::string>> env;
    if (c.typeAhead) env.push_back({"PCBDOOR", "Q"});
    run.Start(CallerBoard(), {}, PtyProcessOptions::LINE_PATH, env);
    run.AwaitPrompt();
    // Found by searching, not from the output's size: with Q typed ahead, the echo and the closing
    // text may have arrived already.
    size_t promptEnd = run.door->CallerOutput().find(PROMPT) + std::string(PROMPT).size();
    if (!c.typeAhead) run.AnswerCaller("q\r");
    ExitStatus status = run.AwaitExit();
    EXPECT_FALSE(status.signalled);
    EXPECT_EQ(status.code, 0);
    std::string tail = run.door->CallerOutput().substr(promptEnd);
    // Typed input is echoed as typed and followed by a line with one blank. Input from PCBDOOR is
    // echoed in capitals without that line.
    EXPECT_EQ(tail, c.typeAhead ? "Q\r\nM112\r\n" : "q\r\n \r\nM112\r\n");

    EXPECT_EQ(ReadFileBytes(run.paths.pcboardSys), run.pcbSysBefore);
    EXPECT_TRUE(ReadCallerLog(run.paths.callerLog).lines.empty());
    // USERS.SYS: only the updated flag, set at start-up.
    std::string users = ReadFileBytes(run.paths.usersSys);
    ASSERT_EQ(users.size(), run.usersSysBefore.size());
    EXPECT_EQ(users[39], 1);
    // With the flag put back to its old value, one comparison covers every other byte of the file.
    users[39] = run.usersSysBefore[39];
    EXPECT_EQ(users, run.usersSysBefore);
    StoredDoorUser user = ReadDoorUser(run.paths.doorUserFile, "JOHN DOE");
    ASSERT_TRUE(user.found);
    EXPECT_EQ(user.lastDate, Today("%m-%d-%y"));
  }
}

// What every log-off leaves behind: PCBOARD.SYS with its first six bytes and
// blanks to byte 127, the minutes in USERS.SYS, the three closing log lines.
void ExpectLoggedOff(const DoorRun& run, const std::vector<std::string>& logLines,
                     const std::string& logPath) {
  std::string pcb = ReadFileBytes(run.paths.pcboardSys);
  // The 144 bytes split into 6 that are kept, 122 blanks (6 to 127) and 16 at the end that are
  // kept.
  ASSERT_EQ(pcb.size(), 144u);
  EXPECT_EQ(pcb.substr(0, 6), run.pcbSysBefore.substr(0, 6));
  EXPECT_EQ(pcb.substr(6, 122), std::string(122, ' '));
  EXPECT_EQ(pcb.substr(128), run.pcbSysBefore.substr(128));

  StoredUsersSys before = ReadUsersSys(run.paths.usersSys + ".before");
  StoredUsersSys after = ReadUsersSys(run.paths.usersSys);
  ASSERT_EQ(after.raw.size(), before.raw.size());
  int minutes = after.minutesToday - before.minutesToday;
  // CallerBoard sets the logon five minutes back. A session that crosses a minute boundary books
  // 6.
  EXPECT_TRUE(minutes == 5 || minutes == 6) << minutes;
  EXPECT_EQ(after.updatedFlag, 1);
  std::array<uint8_t, USERS_HEADER_LENGTH> header = after.header;
  // The copy is made right after the start without waiting for the door, so its flag may be the
  // old or the new one. The flag is checked above and left out here.
  header[39] = before.header[39];
  EXPECT_EQ(header, before.header);
  EXPECT_EQ(after.lastDateOn,
            DayNumberOf(std::stoi(Today("%Y")), std::stoi(Today("%m")), std::stoi(Today("%d"))));
  EXPECT_TRUE(std::regex_match(after.lastTimeOn, std::regex("[0-2][0-9]:[0-5][0-9] ")))
      << after.lastTimeOn;
  EXPECT_EQ(after.lastRead, before.lastRead);
  EXPECT_EQ(after.registered, before.registered);
  // Bytes no field names are carried unchanged.
  std::array<uint8_t, USERS_RECORD_LENGTH> record = after.record;
  // These are the bytes a log-off may change. Taking them from the old record lets the comparison
  // show a change anywhere else in it.
  for (int i : {92, 93, 94, 95, 96, 97, 98, 99, 180, 181})
    record[size_t(i)] = before.record[size_t(i)];
  EXPECT_EQ(record, before.record);

  StoredCallerLog log = ReadCallerLog(logPath);
  EXPECT_TRUE(log.wellFormed);
  std::vector<std::string> want = logLines;
  want.push_back("      Minutes Used: " + std::to_string(minutes));
  // Stops here on a wrong count, because the lines below are read by index. The closing lines are
  // "Minutes Used", the log-off line and the stars, so a plain goodbye has 3 lines and a lost
  // carrier 4.
  ASSERT_EQ(log.lines.size(), want.size() + 2) << ReadFileBytes(logPath);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(log.lines[i], Pad62(want[i]));
  EXPECT_TRUE(
      std::regex_match(log.lines[want.size()],
                       std::regex(Today("%m-%d-%y") +
                                  " \\([0-2][0-9]:[0-5][0-9]\\)  JOHN DOE Off Thru Korvex Door *")))
      << log.lines[want.size()];
  EXPECT_EQ(log.lines[want.size() + 1], std::string(62, '*'));
}

TEST(DoorSession, GoodbyeLogsOffWithLogLinesAndUpdatedDoorFiles) {
  struct Case {
    bool multinode;
    const char* logName;
  } cases[] = {{false, "CALLER"}, {true, "CALLER3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logName);
    DoorRun run;
    BoardPlan plan = CallerBoard();
    // Node 3 is set in both cases, so the log's name depends on the MULTINODE key alone: CALLER
    // without it, CALLER3 with it.
    plan.call.node = 3;
    if (c.multinode) plan.doorConfig.push_back("MULTINODE=YES");
    run.Start(plan);
    // ExpectLoggedOff reads this copy. It has to be made before G is typed, as the log-off changes
    // the minutes, date and time in USERS.SYS.
    fs::copy_file(run.paths.usersSys, run.paths.usersSys + ".before");
    run.AwaitPrompt();
    size_t promptEnd = run.door->CallerOutput().size();
    run.AnswerCaller("G\r");
    ExitStatus status = run.AwaitExit();
    EXPECT_FALSE(status.signalled);
    EXPECT_EQ(status.code, 0);

    std::string tail = run.door->CallerOutput().substr(promptEnd);
    // The goodbye screen, then the farewell; by then the local screen's line
    // counter has reached 21, so lines end in CR CR LF.
    EXPECT_TRUE(std::regex_match(tail, std::regex("G\r\n \r\nBYE-SCREEN\r\n\r\n\r\r\n"
                                                  "Thanks For Calling JOHN!\r\r\n"
                                                  "Minutes used: [56]\r\r\n")))
        << Visible(tail);
    ExpectLoggedOff(run, {}, run.paths.pcbDir + "/" + c.logName);
  }
}

// Both cases have "Local" in the board's call data, and the argument makes the difference: with
// LOCAL the farewell names SYSOP and the log gets no lines.
TEST(DoorSession, LocalSessionsLogOnlyWhenTheBoardStartedThem) {
  struct Case {
    const char* how;
    std::vector<std::string> args;
    size_t logLines;
    const char* farewell;
  } cases[] = {
      {"PCBOARD.SYS says Local", {}, 3, "Thanks For Calling JOHN!"},
      {"LOCAL on the command line", {"LOCAL"}, 0, "Thanks For Calling SYSOP!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    DoorRun run;
    BoardPlan plan = CallerBoard();
    plan.call.connectSpeed = "Local";
    run.Start(plan, c.args);
    // A local session sends nothing to the caller's line, so AwaitPrompt would time out. The
    // prompt is awaited on the sysop's screen instead.
    ASSERT_TRUE(run.door->WaitForScreen("Korvex Command? ")) << run.door->ScreenOutput();
    size_t prompt = run.door->ScreenOutput().size();
    run.AnswerLocal("G\r");
    ASSERT_TRUE(run.door->WaitForScreen(c.farewell, 10, prompt))
        << run.door->ScreenOutput().substr(prompt);
    ExitStatus status = run.AwaitExit();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(run.door->CallerOutput(), "") << "a local session sends nothing to the line";
    StoredCallerLog log = ReadCallerLog(run.paths.callerLog);
    EXPECT_TRUE(log.wellFormed);
    EXPECT_EQ(log.lines.size(), c.logLines) << ReadFileBytes(run.paths.callerLog);
  }
}

TEST(DoorSession, CarrierLossEndsTheDoorAndIsLogged) {
  DoorRun run;
  run.Start(CallerBoard());
  fs::copy_file(run.paths.usersSys, run.paths.usersSys + ".before");
  run.AwaitPrompt();
  run.door->HangUp();
  ExitStatus status = run.AwaitExit();
  EXPECT_FALSE(status.signalled);
  EXPECT_EQ(status.code, 0);
  // A lost carrier leaves the same files as a goodbye, with one more log line ahead of the
  // minutes, and the door still exits with 0.
  ExpectLoggedOff(run, {"      User Dropped Carrier"}, run.paths.callerLog);
  StoredDoorUser user = ReadDoorUser(run.paths.doorUserFile, "JOHN DOE");
  EXPECT_TRUE(user.found);
}

TEST(DoorSession, TerminationSignalsRestoreTheLocalTerminal) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    DoorRun run;
    run.Start(CallerBoard());
    run.AwaitPrompt();
    termios during;
    ASSERT_TRUE(run.door->LocalTermios(during));
    const termios& initial = run.door->InitialLocalTermios();
    // Shows that the door did change the terminal. Without this, the comparison after the signal
    // would also pass for a door that never touched it.
    EXPECT_FALSE(during.c_lflag & ICANON) << "the local keyboard is not in raw mode";
    run.door->Signal(sig);
    ExitStatus status = run.AwaitExit();
    // Either the handler exits or the signal ends the program after the
    // terminal was restored; a crash is neither.
    if (status.signalled) {
      EXPECT_EQ(status.code, sig);
    }
    termios after;
    ASSERT_TRUE(run.door->LocalTermios(after));
    // Compared with the settings from before the door started, so a restore to some default mode
    // fails too.
    EXPECT_EQ(after.c_lflag, initial.c_lflag);
    EXPECT_EQ(after.c_iflag, initial.c_iflag);
    EXPECT_EQ(after.c_oflag, initial.c_oflag);
    EXPECT_EQ(after.c_cflag, initial.c_cflag);
    EXPECT_EQ(ReadFileBytes(run.paths.usersSys).size(), run.usersSysBefore.size());
  }
}

TEST(DoorSession, PipedStandardInputIsNoLocalKeyboard) {
  // A host that starts the door with a pipe (or the caller's socket) as its
  // standard input must not have those bytes taken as the sysop's keys.
  DoorRun run;
  run.Write(CallerBoard());
  PtyProcessOptions options;
  options.program = std::string(KORVEX_BIN_DIR) + "/korvex";
  options.workDir = run.paths.doorDir;
  options.localPty = false;
  options.stdinPipe = true;
  // G would log the caller off and write the log, so these bytes leave clear traces if the door
  // takes them for keys.
  options.stdinBytes = "G\r";
  options.env = {{"KORVEX_DRIVE_C", run.dir.path},
                 {"PATH", std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin"}};
  // Built by hand because Launch has no way to pass a pipe as standard input. Storing it in
  // run.door keeps AwaitPrompt, AnswerCaller and AwaitExit usable.
  run.door = std::make_unique<PtyProcess>(options);
  run.AwaitPrompt();
  run.AnswerCaller("q\r");
  ExitStatus status = run.AwaitExit();
  EXPECT_EQ(status.code, 0);
  // Q, not G: nothing logged, PCBOARD.SYS as it was.
  EXPECT_FALSE(fs::exists(run.paths.callerLog)) << Visible(ReadFileBytes(run.paths.callerLog));
  EXPECT_EQ(ReadFileBytes(run.paths.pcboardSys), run.pcbSysBefore);
}

TEST(DoorSession, WaitingForAKeyUsesNoCpu) {
  struct Case {
    const char* what;
    std::string speed;
    bool localPty;
  } cases[] = {{"remote caller", "9600", true},
               {"local session", "Local", true},
               // stdin at end of file is always readable: no keyboard then.
               {"remote caller, no local terminal", "9600", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorRun run;
    BoardPlan plan = CallerBoard();
    plan.call.connectSpeed = c.speed;
    run.Start(plan, {}, PtyProcessOptions::LINE_PATH, {}, c.localPty);
    // The prompt shows that start-up is over, so its CPU use falls before the first reading. A
    // local session has it on the screen alone.
    if (c.speed == "Local")
      ASSERT_TRUE(run.door->WaitForScreen("Korvex Command? ")) << run.door->ScreenOutput();
    else
      run.AwaitPrompt();
    long before = run.door->CpuTicks();
    ASSERT_GE(before, 0);
    run.door->Pump(2.0);
    long used = run.door->CpuTicks() - before;
    // A door that spins burns about 200 ticks in two seconds.
    EXPECT_LE(used, 5) << "CPU ticks used while waiting at the prompt";
  }
}

}  // namespace

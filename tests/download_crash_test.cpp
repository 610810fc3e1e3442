// The real door killed at chosen points of a download, and a download on a
// disk that fills: afterwards every message base checks clean, the caller's
// pointers are those before the unfinished download, the user file is
// whole, and the next download brings the same messages as one on an
// untouched board. The door is the tests' korvex-faults, whose writes the
// rule in KORVEX_WRITE_FAULT (testsupport/write_faults.h) can end.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

#include "tests/door_run.h"
#include "testsupport/base_consistency.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"
#include "testsupport/zmodem_peer.h"
#include "userfile/user_file.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

using e2e::PROMPT;
using e2e::TempDir;
const char* const GO_AHEAD = "N cancels: ";     // catalogue entry 85 of the sample
const char* const SENDING = "Aborts Transfer";  // the line before the send batch runs

// A caller at 9600 bps with mail in two conferences, every fifth message of
// conference 0 addressed to them (those are marked received by the scan).
BoardPlan CrashBoard() {
  BoardPlan plan;
  plan.caller.name = "JOHN DOE";
  plan.caller.firstName = "JOHN";
  plan.caller.registered = {0, 1};
  plan.caller.lastRead = {0, 0};
  plan.call.connectSpeed = "9600";
  plan.call.graphics = false;
  plan.doorUser.present = true;
  plan.doorUser.protocolLetter = 'Z';
  plan.doorUser.optionFlags = 0;
  plan.doorUser.optionFlags2 = 1;
  plan.doorUser.selected = {{0, 1}, {1, 1}};
  plan.conferences.resize(2);
  plan.conferences[0].record.name = "MAIN BOARD";
  plan.conferences[1].record.name = "GENERAL";
  std::mt19937 random(11);
  for (int conference = 0; conference < 2; ++conference) {
    const int count = conference == 0 ? 60 : 20;
    for (int n = 1; n <= count; ++n) {
      MessagePlan m;
      m.number = n;
      m.toName = conference == 0 && n % 5 == 0 ? "JOHN DOE" : "ALL";
      m.fromName = "SYSOP";
      m.subject = "MESSAGE " + std::to_string(n);
      m.text.resize(200 + random() % 1800);
      for (char& c : m.text) c = char('!' + random() % 90);
      plan.conferences[size_t(conference)].messages.push_back(m);
    }
  }
  return plan;
}

// What a packet's MESSAGES.DAT holds: conference, number and subject of
// each message, in order.
std::vector<std::string> PacketMessages(const std::string& dat) {
  std::vector<std::string> out;
  size_t at = 128;
  while (at + 128 <= dat.size()) {
    const uint8_t* h = reinterpret_cast<const uint8_t*>(dat.data()) + at;
    const int conference = h[123] | (h[124] << 8);
    out.push_back(std::to_string(conference) + "/" + dat.substr(at + 1, 7) + "/" +
                  dat.substr(at + 71, 25));
    const int blocks = std::atoi(dat.substr(at + 116, 6).c_str());
    if (blocks < 1) break;
    at += size_t(blocks) * 128;
  }
  return out;
}

int Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

struct Board {
  TempDir dir;
  BoardPaths paths;
  std::vector<int32_t> pointersBefore;
  std::unique_ptr<PtyProcess> door;
  std::string received = dir.path + "/caller";

  explicit Board(const BoardPlan& plan) {
    paths = WriteBoard(dir.path, plan);
    fs::create_directories(received);
    pointersBefore = Pointers();
  }
  ~Board() { KillGroup(); }

  std::vector<int32_t> Pointers() const { return ReadUsersSys(paths.usersSys).lastRead; }

  void Launch(const std::string& faultRule = "", const std::string& trace = "") {
    KillGroup();
    PtyProcessOptions options;
    options.program = std::string(KORVEX_BIN_DIR) + "/korvex-faults";
    options.workDir = paths.doorDir;
    options.env.push_back({"KORVEX_DRIVE_C", dir.path});
    options.env.push_back({"PATH", std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin"});
    if (!faultRule.empty()) options.env.push_back({"KORVEX_WRITE_FAULT", faultRule});
    if (!trace.empty()) options.env.push_back({"KORVEX_WRITE_TRACE", trace});
    door = std::make_unique<PtyProcess>(options);
  }
  // The door and whatever it started (the archiver, the protocol).
  void KillGroup() {
    if (door && door->Pid() > 0) ::kill(-door->Pid(), SIGKILL);
  }

  void WaitCaller(const std::string& text) {
    ASSERT_TRUE(door->WaitForCaller(text, 30)) << door->CallerOutput();
  }
  void AnswerCaller(const std::string& keys) {
    ASSERT_TRUE(door->WaitUntilWaiting());
    door->TypeCaller(keys);
  }
  // D at the prompt and Enter at the question.
  void StartDownload() {
    WaitCaller(PROMPT);
    AnswerCaller("d\r");
    WaitCaller(GO_AHEAD);
    AnswerCaller("\r");
  }

  // A whole download with rz; returns the packet's messages.
  std::vector<std::string> Download(const std::string& trace = "") {
    std::vector<std::string> none;
    Launch("", trace);
    StartDownload();
    WaitCaller(SENDING);
    fs::remove_all(received);
    fs::create_directories(received);
    size_t screenBefore = door->ScreenOutput().size();
    ZmodemPeer rz = ZmodemPeer::Receive(*door, received);
    ExitStatus got = rz.Wait(60);
    EXPECT_TRUE(got.ended && got.code == 0) << rz.Log();
    EXPECT_TRUE(door->WaitForScreen(PROMPT, 30, screenBefore)) << door->ScreenOutput();
    AnswerCaller("q\r");
    EXPECT_TRUE(door->WaitExit(15).ended);
    const std::string packet = received + "/KXTEST.QWK";
    const std::string out = dir.path + "/unpacked";
    fs::remove_all(out);
    if (Shell("unzip -o " + packet + " -d " + out) != 0) {
      ADD_FAILURE() << "no packet arrived";
      return none;
    }
    return PacketMessages(ReadFileBytes(out + "/MESSAGES.DAT"));
  }

  // Every base whole, the pointers as before the download, the caller's
  // record found in a whole KORVEX.USR.
  void ExpectConsistent() {
    for (const std::string& base : paths.messageBases) {
      if (base.empty()) continue;
      std::vector<std::string> problems = BaseProblems(base);
      EXPECT_TRUE(problems.empty()) << base << ": " << ::testing::PrintToString(problems);
    }
    EXPECT_EQ(Pointers(), pointersBefore);
    platform::DosFile usr = platform::DosFile::Open(paths.doorUserFile, platform::Access::Read,
                                                    platform::Sharing::Compatible);
    userfile::UserFileHeader header = userfile::ReadUserFileHeader(usr);
    EXPECT_NO_THROW(userfile::CheckUserFileHeader(header, usr.Size()));
    EXPECT_NE(userfile::FindUser(usr, header, "JOHN DOE").record, 0);
  }
};

// A download on the untouched board: its messages, the pointers it left,
// and the number of writes the door made from its start to its end.
struct Reference {
  std::vector<std::string> messages;
  std::vector<int32_t> pointersAfter;
  int writes = 0;
};

const Reference& CleanRun() {
  static const Reference reference = [] {
    Reference r;
    Board board(CrashBoard());
    const std::string trace = board.dir.path + "/trace";
    r.messages = board.Download(trace);
    r.pointersAfter = board.Pointers();
    r.writes =
        int(std::count(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(trace)),
                       std::istreambuf_iterator<char>(), '\n'));
    return r;
  }();
  return reference;
}

const std::vector<std::string>& ReferenceMessages() {
  return CleanRun().messages;
}

// Kills by the write at which the door dies (see the trace of a download
// in docs/dev/reliability.md): the write of the received marks in the
// middle of the scan (killed before it, or torn halfway), the packet's
// message file (torn halfway), the pointer save that follows a finished
// transfer (USERS.SYS is written once at set-up).
struct KillPoint {
  const char* name;
  const char* rule;
};

struct KilledAtAWrite : ::testing::TestWithParam<KillPoint> {};

TEST_P(KilledAtAWrite, BasesPointersAndTheNextDownloadHold) {
  const KillPoint& point = GetParam();
  Board board(CrashBoard());
  board.Launch(point.rule);
  const bool afterTransfer = std::string(point.rule).find("USERS.SYS") != std::string::npos;
  if (afterTransfer) {
    board.StartDownload();
    board.WaitCaller(SENDING);
    ZmodemPeer rz = ZmodemPeer::Receive(*board.door, board.received);
    EXPECT_EQ(rz.Wait(60).code, 0) << rz.Log();
  } else {
    // The scan runs before the question.
    board.WaitCaller(PROMPT);
    board.AnswerCaller("d\r");
  }
  ExitStatus status = board.door->WaitExit(30);
  ASSERT_TRUE(status.ended && status.signalled && status.code == SIGKILL)
      << board.door->CallerOutput();
  board.KillGroup();
  board.ExpectConsistent();
  EXPECT_EQ(board.Download(), ReferenceMessages());
}

INSTANTIATE_TEST_SUITE_P(
    DownloadCrash, KilledAtAWrite,
    ::testing::Values(KillPoint{"DuringTheScanAtAReceivedMark", "kill:1:MSGS"},
                      KillPoint{"DuringTheScanAtTheReceivedMarksTorn", "tear:1:MSGS"},
                      KillPoint{"WritingThePacketMessagesTorn", "tear:1:MESSAGES.DAT"},
                      KillPoint{"AfterTheTransferBeforeThePointers", "kill:2:USERS.SYS"}),
    [](const ::testing::TestParamInfo<KillPoint>& point) { return std::string(point.param.name); });

// Killed by the test while the archiver runs, and in the middle of the
// Zmodem transfer.
struct KilledByTheTest : ::testing::TestWithParam<bool> {};

TEST_P(KilledByTheTest, BasesPointersAndTheNextDownloadHold) {
  const bool compressing = GetParam();
  BoardPlan plan = CrashBoard();
  Board board(plan);
  const std::string marker = board.paths.doorDir + "/ZIPPING";
  if (compressing) {
    // The sysop's archiver command: a wrapper that says it started.
    const std::string wrapper = board.paths.doorDir + "/PKZIPSLOW";
    WriteFileBytes(wrapper, "#!/bin/sh\ntouch '" + marker + "'\nsleep 1\nexec PKZIP \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    std::string config = ReadFileBytes(board.paths.doorConfig);
    WriteFileBytes(board.paths.doorConfig, config + "ZIP=" + wrapper + " -A\r\n");
  }
  board.Launch();
  board.StartDownload();
  if (compressing) {
    for (int i = 0; i < 300 && !fs::exists(marker); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(marker));
    board.door->Signal(SIGKILL);
  } else {
    board.WaitCaller(SENDING);
    ZmodemPeer rz = ZmodemPeer::Receive(*board.door, board.received);
    ASSERT_TRUE(rz.WaitForProgress(8192)) << rz.Log();
    board.door->Signal(SIGKILL);
    rz.HangUp();
  }
  ExitStatus status = board.door->WaitExit(30);
  ASSERT_TRUE(status.ended && status.signalled);
  board.KillGroup();
  board.ExpectConsistent();
  if (compressing) {
    // The next run's archiver is the plain one again.
    std::string config = ReadFileBytes(board.paths.doorConfig);
    config.resize(config.rfind("ZIP="));
    WriteFileBytes(board.paths.doorConfig, config);
  }
  EXPECT_EQ(board.Download(), ReferenceMessages());
}

INSTANTIATE_TEST_SUITE_P(DownloadCrash, KilledByTheTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& compressing) {
                           return std::string(compressing.param ? "DuringCompression"
                                                                : "DuringTheTransfer");
                         });

// A disk that fills at chosen points of the packet build: the door ends
// with error 61 and nothing else moves.
struct DiskFullAt : ::testing::TestWithParam<int> {};

TEST_P(DiskFullAt, PacketBuildEndsWithErrorSixtyOne) {
  const int room = GetParam();
  Board board(CrashBoard());
  board.Launch("full:" + std::to_string(room));
  board.WaitCaller(PROMPT);
  board.AnswerCaller("d\r");
  ExitStatus status = board.door->WaitExit(30);
  ASSERT_TRUE(status.ended && !status.signalled) << board.door->CallerOutput();
  EXPECT_EQ(status.code, 1);
  EXPECT_NE(board.door->CallerOutput().find("Fatal Error  61"), std::string::npos)
      << board.door->CallerOutput();
  board.ExpectConsistent();
  EXPECT_EQ(board.Download(), ReferenceMessages());
}

// Bytes of room: none, enough for the first work files, the packet's
// message file cut short, room up to the files after it.
INSTANTIATE_TEST_SUITE_P(DownloadDiskFull, DiskFullAt, ::testing::Values(0, 400, 50000, 112700));

// The disk fills as the line about the finished transfer goes to the
// caller log: the door ends (error 61, during the log entry) before the
// pointers are saved, and the log keeps whole 64-byte lines.
TEST(DownloadDiskFull, CallerLogLineAfterTheTransfer) {
  Board board(CrashBoard());
  const std::string logBefore = ReadFileBytes(board.paths.callerLog);
  board.Launch("full:30:CALLER");
  board.StartDownload();
  board.WaitCaller(SENDING);
  ZmodemPeer rz = ZmodemPeer::Receive(*board.door, board.received);
  EXPECT_EQ(rz.Wait(60).code, 0) << rz.Log();
  ExitStatus status = board.door->WaitExit(30);
  ASSERT_TRUE(status.ended && !status.signalled);
  EXPECT_EQ(status.code, 1);
  EXPECT_NE(board.door->ScreenOutput().find("Fatal Error  61 during log entry"), std::string::npos)
      << board.door->ScreenOutput();
  EXPECT_EQ(ReadFileBytes(board.paths.callerLog), logBefore);
  board.ExpectConsistent();
  EXPECT_EQ(board.Download(), ReferenceMessages());
}

// The same on a real full disk: the work directory on a 64 KB tmpfs, too
// small for the packet. Needs the right to mount (root).
TEST(DownloadDiskFull, WorkDirectoryOnASmallTmpfs) {
  BoardPlan plan = CrashBoard();
  plan.doorConfig.push_back("WORK=C:\\KORVEX\\TINY\\");
  Board board(plan);
  const std::string tiny = board.paths.doorDir + "/TINY";
  fs::create_directories(tiny);
  if (geteuid() != 0 || Shell("mount -t tmpfs -o size=64k tmpfs '" + tiny + "'") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::string dir;
    ~Unmount() { Shell("umount -l '" + dir + "'"); }
  } unmount{tiny};
  board.Launch();
  board.WaitCaller(PROMPT);
  board.AnswerCaller("d\r");
  ExitStatus status = board.door->WaitExit(30);
  ASSERT_TRUE(status.ended) << board.door->CallerOutput();
  EXPECT_EQ(status.code, 1);
  EXPECT_NE(board.door->CallerOutput().find("Fatal Error  61"), std::string::npos)
      << board.door->CallerOutput();
  board.ExpectConsistent();
  Shell("umount '" + tiny + "'");
  EXPECT_EQ(board.Download(), ReferenceMessages());
}

// Kills at random moments of whole downloads: at a write chosen at random
// among all the door makes (cut off, or torn halfway), or after a random
// time. A kill after the pointer save leaves them advanced, and the next
// download then finds nothing new; otherwise they are as before and the
// next download brings the same messages. KORVEX_CRASH_TRIALS sets the
// number of trials (4 by default, as in CI; scripts/crash-trials runs
// more), KORVEX_CRASH_SEED the seed.
TEST(DownloadCrashTrials, RandomKills) {
  const char* countText = std::getenv("KORVEX_CRASH_TRIALS");
  const char* seedText = std::getenv("KORVEX_CRASH_SEED");
  const int trials = countText ? std::atoi(countText) : 4;
  std::mt19937 random(seedText ? unsigned(std::atol(seedText)) : 1u);
  const Reference& reference = CleanRun();
  ASSERT_GT(reference.writes, 10);
  int atWrite = 0, atTime = 0, kept = 0, advanced = 0, ended = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int trial = 0; trial < trials; ++trial) {
    const bool byWrite = random() % 3 != 0;
    const int k = 1 + int(random() % unsigned(reference.writes));
    const int delayMs = int(random() % 4000);
    const std::string rule =
        byWrite ? std::string(random() % 2 ? "kill:" : "tear:") + std::to_string(k) : "";
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " +
                 (byWrite ? rule : "after " + std::to_string(delayMs) + " ms"));
    Board board(CrashBoard());
    board.Launch(rule);
    const auto launched = std::chrono::steady_clock::now();
    auto due = [&] {
      return !byWrite &&
             std::chrono::steady_clock::now() - launched >= std::chrono::milliseconds(delayMs);
    };
    // Drives the download until the door dies or it is over.
    ExitStatus status;
    size_t seen = 0;
    bool asked = false, sent = false, quit = false;
    while (!(status = board.door->WaitExit(0.02)).ended) {
      if (due()) {
        board.door->Signal(SIGKILL);
        continue;
      }
      const std::string& out = board.door->CallerOutput();
      if (!asked && out.find(PROMPT, seen) != std::string::npos &&
          board.door->WaitUntilWaiting(0.05)) {
        seen = out.find(PROMPT, seen) + 1;
        board.door->TypeCaller("d\r");
        asked = true;
      } else if (asked && !sent && out.find(GO_AHEAD) != std::string::npos &&
                 out.find(SENDING) == std::string::npos && board.door->WaitUntilWaiting(0.05)) {
        board.door->TypeCaller("\r");
        sent = true;
      } else if (sent && !quit && out.find(SENDING) != std::string::npos) {
        const size_t screenBefore = board.door->ScreenOutput().size();
        ZmodemPeer rz = ZmodemPeer::Receive(*board.door, board.received);
        while (!rz.Wait(0.05).ended && !board.door->WaitExit(0).ended && !due()) {
        }
        if (due()) board.door->Signal(SIGKILL);
        rz.Wait(5);
        quit = true;
        // Back at the prompt (what is typed before it is flushed): Q.
        while (!board.door->WaitExit(0).ended && !due()) {
          if (board.door->WaitForScreen(PROMPT, 0.1, screenBefore) &&
              board.door->WaitUntilWaiting(0.1)) {
            board.door->TypeCaller("q\r");
            break;
          }
        }
      }
      ASSERT_LT(std::chrono::steady_clock::now() - launched, std::chrono::seconds(90))
          << "the trial does not end; caller got: " << board.door->CallerOutput();
    }
    board.KillGroup();
    if (status.signalled)
      (byWrite ? atWrite : atTime)++;
    else
      ++ended;
    for (const std::string& base : board.paths.messageBases) {
      if (base.empty()) continue;
      std::vector<std::string> problems = BaseProblems(base);
      ASSERT_TRUE(problems.empty()) << base << ": " << ::testing::PrintToString(problems);
    }
    const std::vector<int32_t> pointers = board.Pointers();
    ASSERT_TRUE(pointers == board.pointersBefore || pointers == reference.pointersAfter)
        << ::testing::PrintToString(pointers);
    if (pointers == board.pointersBefore) {
      ++kept;
      ASSERT_EQ(board.Download(), reference.messages);
    } else {
      ++advanced;
      board.Launch();
      board.WaitCaller(PROMPT);
      board.AnswerCaller("d\r");
      board.WaitCaller("No new messages were found.");
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "crash trials: %d downloads (%d writes each), %d killed at a write, %d killed at a "
      "time, %d ended before the kill; pointers kept %d, advanced %d; every base clean "
      "and every next download right; %.0f s\n",
      trials, reference.writes, atWrite, atTime, ended, kept, advanced, seconds);
}

}  // namespace

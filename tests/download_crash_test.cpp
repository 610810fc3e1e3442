// The real door killed at chosen points of a download, and a download on a
// disk that fills: afterwards every message base checks clean, the caller's
// pointers are those before the unfinished download, the user file is
// whole, and the next download brings the same messages as one on an
// untouched board. The door is the tests' korvex-faults, whose writes the
// rule in KORVEX_WRITE_FAULT (testsupport/write_faults.h) can end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "testsupport/base_consistency.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"
#include "testsupport/zmodem_peer.h"
#include "userfile/user_file.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const char* const PROMPT = " Korvex Command? ";
const char* const GO_AHEAD = "N cancels: ";     // catalogue entry 85 of the sample
const char* const SENDING = "Aborts Transfer";  // the line before the send batch runs

struct TempDir {
  TempDir() {
    char templ[] = "/tmp/kxcrash.XXXXXX";
    path = mkdtemp(templ);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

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
  std::vector<std::string> Download() {
    std::vector<std::string> none;
    Launch();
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

// The messages of a download on the untouched board.
const std::vector<std::string>& ReferenceMessages() {
  static const std::vector<std::string> reference = [] {
    Board board(CrashBoard());
    return board.Download();
  }();
  return reference;
}

// Kills by the write at which the door dies (see the trace of a download
// in docs/dev/reliability.md): a received mark in the middle of the scan,
// the packet's message file (torn halfway), the pointer save that follows
// a finished transfer (USERS.SYS is written three times at set-up).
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
    ::testing::Values(KillPoint{"DuringTheScanAtAReceivedMark", "kill:3:MSGS"},
                      KillPoint{"WritingThePacketMessagesTorn", "tear:1:MESSAGES.DAT"},
                      KillPoint{"AfterTheTransferBeforeThePointers", "kill:4:USERS.SYS"}),
    [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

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
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "DuringCompression"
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

}  // namespace

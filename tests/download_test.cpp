// The download through the real door: the caller on a pseudo-terminal
// answers D, receives the packet with Zmodem (rz on the caller's side, sz in
// the sample's KXSZ), and the packet opens with Info-ZIP and holds the
// board's messages; the pointers in USERS.SYS move only when it arrived.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"
#include "testsupport/temp_dir.h"
#include "testsupport/zmodem_peer.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// Runs the door program against a freshly written board and plays its caller or its local user,
// then checks the packet, the screen output and the read pointers on disk. MailBoard describes the
// board, DownloadRun.Start writes it and launches the door, and each test then alternates waiting
// for a text with typing an answer. A packet travels from the door to rz and is unpacked with
// unzip, or stays on disk in a local session. Start must run first, because the paths, the door
// and the saved pointers are set there.
const char* const PROMPT = " Korvex Command? ";
const char* const GO_AHEAD = "N cancels: ";     // catalogue entry 85 of the sample
const char* const SENDING = "Aborts Transfer";  // the line before the send batch runs

using testsupport::TempDir;

MessagePlan Message(int32_t number, const std::string& to, const std::string& subject,
                    const std::string& text) {
  MessagePlan m;
  m.number = number;
  m.toName = to;
  m.fromName = "SYSOP";
  m.subject = subject;
  m.text = text;
  return m;
}

// A caller at 9600 bps on COM1 with new mail in conferences 0 and 1.
BoardPlan MailBoard() {
  BoardPlan plan;
  plan.caller.name = "JOHN DOE";
  plan.caller.firstName = "JOHN";
  plan.caller.registered = {0, 1};
  // Conference 0 is read up to message 1 and conference 1 not at all, so messages 2 and 3 of the
  // first and message 1 of the second are new.
  plan.caller.lastRead = {1, 0};
  plan.call.connectSpeed = "9600";
  plan.call.comPort = '1';
  plan.call.graphics = false;
  plan.doorUser.present = true;
  plan.doorUser.protocolLetter = 'Z';
  plan.doorUser.optionFlags = 0;
  plan.doorUser.optionFlags2 = 1;  // index files wanted
  plan.doorUser.selected = {{0, 1}, {1, 1}};
  plan.conferences.resize(2);
  plan.conferences[0].record.name = "MAIN BOARD";
  // The text lengths decide the block counts tested later: the short texts fit one 128-byte block,
  // while 200 characters need two, each plus a header block.
  plan.conferences[0].messages = {Message(1, "ALL", "OLD", "read already"),
                                  Message(2, "ALL", "HELLO", "Hello everyone"),
                                  Message(3, "JOHN DOE", "FOR YOU", std::string(200, 'j'))};
  plan.conferences[1].record.name = "GENERAL";
  plan.conferences[1].messages = {Message(1, "ALL", "GENERAL NEWS", "news")};
  return plan;
}

struct DownloadRun {
  // Declared first because `received` is initialised from its path. Members are destroyed in
  // reverse order, so the door object goes before the directory object.
  TempDir dir;
  BoardPaths paths;
  std::unique_ptr<PtyProcess> door;
  std::string received = dir.path + "/caller";
  std::vector<int32_t> pointersBefore;

  void Start(const BoardPlan& plan, std::vector<std::string> args = {}) {
    paths = WriteBoard(dir.path, plan);
    fs::create_directories(received);
    fs::create_directories(dir.path + "/QWK");
    // Read after the board is written and before the door starts, so this is the state an
    // unsuccessful download must leave behind.
    pointersBefore = Pointers();
    PtyProcessOptions options;
    options.program = std::string(KORVEX_BIN_DIR) + "/korvex";
    options.args = std::move(args);
    options.workDir = paths.doorDir;
    // The door's drive C: is the temporary directory, so C:\QWK is the QWK directory created
    // above.
    options.env.push_back({"KORVEX_DRIVE_C", dir.path});
    options.env.push_back({"PATH", std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin"});
    door = std::make_unique<PtyProcess>(options);
  }

  std::vector<int32_t> Pointers() const { return ReadUsersSys(paths.usersSys).lastRead; }

  // ASSERT_TRUE needs a void function and returns from this helper alone; the calling test
  // continues with its next line.
  void WaitCaller(const std::string& text) {
    ASSERT_TRUE(door->WaitForCaller(text, 20)) << door->CallerOutput();
  }
  void WaitScreen(const std::string& text) {
    ASSERT_TRUE(door->WaitForScreen(text, 20)) << door->ScreenOutput();
  }
  void AnswerCaller(const std::string& keys) {
    // Keys go out only once the door is waiting for input, not merely once the text has appeared.
    ASSERT_TRUE(door->WaitUntilWaiting());
    door->TypeCaller(keys);
  }
  void AnswerLocal(const std::string& keys) {
    ASSERT_TRUE(door->WaitUntilWaiting());
    door->TypeLocal(keys);
  }

  // rz of lrzsz in the caller's place until it ends; returns its exit code.
  int ReceiveWithRz() {
    ZmodemPeer rz = ZmodemPeer::Receive(*door, received);
    ExitStatus got = rz.Wait(60);
    // EXPECT, not ASSERT, because a method that returns a value cannot use the fatal form.
    EXPECT_TRUE(got.ended) << rz.Log();
    return got.code;
  }
};

// Returns the raw status of std::system, so compare it only with 0; the command's own output is
// discarded.
int Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string Bytes(const std::string& path) {
  return ReadFileBytes(path);
}

TEST(Download, CallerReceivesThePacketWithZmodemAndThePointersMove) {
  DownloadRun run;
  run.Start(MailBoard());
  run.WaitCaller(PROMPT);
  run.AnswerCaller("d\r");
  run.WaitCaller(GO_AHEAD);
  run.AnswerCaller("\r");
  run.WaitCaller(SENDING);
  // Marks where the screen output ends now, so that a prompt shown before the transfer cannot
  // satisfy the wait below.
  size_t screenBefore = run.door->ScreenOutput().size();
  ASSERT_EQ(run.ReceiveWithRz(), 0);
  // rz may read past the end of the transfer, so the prompt's return is
  // watched on the local screen.
  ASSERT_TRUE(run.door->WaitForScreen(PROMPT, 20, screenBefore)) << run.door->ScreenOutput();

  const std::string packet = run.received + "/KXTEST.QWK";
  ASSERT_TRUE(fs::exists(packet));
  EXPECT_EQ(Shell("unzip -t " + packet), 0);
  const std::string out = run.dir.path + "/unpacked";
  ASSERT_EQ(Shell("unzip -o " + packet + " -d " + out), 0);
  // Messages 2 and 3 of conference 0 (2 and 3 blocks) and message 1 of
  // conference 1, after the opening block.
  std::string dat = Bytes(out + "/MESSAGES.DAT");
  ASSERT_EQ(dat.size(), size_t(128 * (1 + 2 + 3 + 2)));
  // Each message starts where the one before ends: 128 after the opening block, 128 + 2 * 128 =
  // 384, then 384 + 3 * 128 = 768.
  EXPECT_EQ(dat.substr(128, 8), " 2      ");
  // The block count at offset 116 of a message header includes the header itself.
  EXPECT_EQ(dat.substr(128 + 116, 6), " 2    ");
  EXPECT_EQ(dat.substr(384, 8), " 3      ");
  EXPECT_EQ(dat.substr(384 + 116, 6), " 3    ");
  EXPECT_EQ(dat.substr(768, 8), " 1      ");
  // Each five-byte entry is a block number counted from 1, as a Microsoft binary float, then a
  // conference byte. Offsets 128 and 384 give blocks 2 and 4; offset 768 gives block 7 in the next
  // file.
  EXPECT_EQ(Bytes(out + "/000.NDX"), std::string("\0\0\0\x82\0\0\0\0\x83\0", 10));
  EXPECT_EQ(Bytes(out + "/001.NDX"), std::string("\0\0\x60\x83\x01", 5));
  // Only message 3 is addressed to the caller, so this index repeats its entry alone.
  EXPECT_EQ(Bytes(out + "/PERSONAL.NDX"), std::string("\0\0\0\x83\0", 5));
  std::string control = Bytes(out + "/CONTROL.DAT");
  EXPECT_EQ(control.substr(0, 12), "TEST BOARD\r\n");
  EXPECT_NE(control.find("\r\n00000,KXTEST\r\n"), std::string::npos);
  std::string pointers = Bytes(out + "/KXTEST.PNT");
  ASSERT_EQ(pointers.size(), 11u * 4);  // conferences 0 to 10 (areaCount)
  // Little-endian 32-bit pointers: 3 for conference 0 and 1 for conference 1, the last messages
  // packed.
  EXPECT_EQ(pointers.substr(0, 8), std::string("\3\0\0\0\1\0\0\0", 8));
  EXPECT_TRUE(fs::exists(out + "/DOOR.ID"));
  EXPECT_TRUE(fs::exists(out + "/KORVEX"));

  // Read while the door is still running: the pointers must be on disk before the caller quits.
  std::vector<int32_t> now = run.Pointers();
  EXPECT_EQ(now[0], 3);
  EXPECT_EQ(now[1], 1);
  run.AnswerCaller("q\r");
  EXPECT_TRUE(run.door->WaitExit(15).ended);
}

// "DG" and "D G": the packet goes out and the log-off countdown follows at
// once; H hangs up.
TEST(Download, DgLogsOffAfterTheTransfer) {
  for (const char* typed : {"dg\r", "d g\r"}) {
    SCOPED_TRACE(typed);
    DownloadRun run;
    run.Start(MailBoard());
    run.WaitCaller(PROMPT);
    run.AnswerCaller(typed);
    // The GO_AHEAD question gets no answer here, so the transfer has to start without one.
    run.WaitCaller(SENDING);
    size_t screenBefore = run.door->ScreenOutput().size();
    ASSERT_EQ(run.ReceiveWithRz(), 0);
    ASSERT_TRUE(run.door->WaitForScreen("Logging off in", 20, screenBefore))
        << run.door->ScreenOutput().substr(screenBefore);
    run.AnswerCaller("h");
    ExitStatus status = run.door->WaitExit(5);
    EXPECT_TRUE(status.ended);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(run.Pointers()[0], 3);
    EXPECT_TRUE(fs::exists(run.received + "/KXTEST.QWK"));
  }
}

TEST(Download, FailedOrDroppedTransfersLeaveThePointers) {
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "send batch returns 1" : "carrier dropped during the transfer");
    DownloadRun run;
    BoardPlan plan = MailBoard();
    // Enough text that packs badly, so the transfer is still under way when
    // the caller hangs up.
    std::mt19937 random(7);
    // Adds 197 messages of 2000 characters, 394,000 in all, drawn from the 90 characters '!' to
    // 'z'. The fixed seed makes the text the same on each run.
    for (int n = 4; n <= 200; ++n) {
      std::string text(2000, ' ');
      for (char& c : text) c = char('!' + random() % 90);
      plan.conferences[0].messages.push_back(Message(n, "ALL", "NOISE", text));
    }
    run.Start(plan);
    // Must follow Start, which sets doorDir, and come before the download is requested, so that
    // the failing batch is the one run.
    if (variant == 0)
      WriteFileBytes(run.paths.doorDir + "/KXSZ", std::string("#!/bin/sh\nexit 1\n"));
    run.WaitCaller(PROMPT);
    run.AnswerCaller("d\r");
    run.WaitCaller(GO_AHEAD);
    run.AnswerCaller("\r");
    run.WaitCaller(SENDING);
    if (variant == 0) {
      run.WaitCaller("your pointers are unchanged");
      run.WaitCaller(PROMPT);
      EXPECT_EQ(run.Pointers(), run.pointersBefore);
      run.AnswerCaller("q\r");
    } else {
      ZmodemPeer rz = ZmodemPeer::Receive(*run.door, run.received);
      // Hanging up after 16384 bytes puts the break inside the transfer, well short of the whole
      // packet.
      ASSERT_TRUE(rz.WaitForProgress(16384)) << rz.Log();
      rz.HangUp();
    }
    EXPECT_TRUE(run.door->WaitExit(30).ended);
    // Checked again after the exit, so a write during log-off would be caught too.
    EXPECT_EQ(run.Pointers(), run.pointersBefore);
  }
}

TEST(Download, NothingNewOrNAtTheQuestionSendsNothing) {
  for (bool nothingNew : {true, false}) {
    SCOPED_TRACE(nothingNew ? "nothing new" : "N at the question");
    DownloadRun run;
    BoardPlan plan = MailBoard();
    // These are the highest message numbers in the two conferences, so the scan finds nothing.
    if (nothingNew) plan.caller.lastRead = {3, 1};
    run.Start(plan);
    run.WaitCaller(PROMPT);
    run.AnswerCaller("d\r");
    const std::string notice =
        nothingNew ? "No new messages were found." : "your pointers are unchanged";
    if (!nothingNew) {
      run.WaitCaller(GO_AHEAD);
      run.AnswerCaller("n\r");
    }
    run.WaitCaller(notice);
    // The prompt may have come in the same read as the notice.
    size_t at = run.door->CallerOutput().find(notice) + notice.size();
    ASSERT_TRUE(run.door->WaitForCaller(PROMPT, 10, at)) << run.door->CallerOutput();
    // Searches the whole session's output, so a transfer started at any point fails the test.
    EXPECT_EQ(run.door->CallerOutput().find(SENDING), std::string::npos);
    EXPECT_EQ(run.Pointers(), run.pointersBefore);
    run.AnswerCaller("q\r");
    EXPECT_TRUE(run.door->WaitExit(15).ended);
  }
}

TEST(Download, LocalSessionLeavesThePacketInTheLocalDirectory) {
  for (bool configured : {true, false}) {
    SCOPED_TRACE(configured ? "LOCALQWK" : "the directory question");
    DownloadRun run;
    BoardPlan plan = MailBoard();
    plan.call.connectSpeed = "Local";
    // With LOCALQWK set the door must not need the directory question; without it, the test
    // answers that question below.
    if (configured) plan.doorConfig.push_back("LOCALQWK=C:\\QWK");
    run.Start(plan, {"LOCAL"});
    run.WaitScreen(PROMPT);
    run.AnswerLocal("d\r");
    run.WaitScreen(GO_AHEAD);
    run.AnswerLocal("\r");
    if (!configured) {
      run.WaitScreen("Directory for the packet? ");
      // Typed in lower case although the directory on disk is QWK, so the door has to match the
      // name regardless of case.
      run.AnswerLocal("c:\\qwk\r");
    }
    run.WaitScreen("Packet done.");
    const std::string packet = run.dir.path + "/QWK/KXTEST.QWK";
    ASSERT_TRUE(fs::exists(packet));
    EXPECT_EQ(Shell("unzip -t " + packet), 0);
    // No transfer takes place in a local session; the finished packet alone moves the pointer to
    // 3.
    EXPECT_EQ(run.Pointers()[0], 3);
    run.AnswerLocal("q\r");
    EXPECT_TRUE(run.door->WaitExit(15).ended);
  }
}

}  // namespace

// The upload end to end: the real door on a pseudo-terminal, the caller
// sending a ZIP reply packet with lrzsz's sz through the sample KXRZ.BAT,
// the door unpacking it with PKUNZIP and posting into the board's bases.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"
#include "testsupport/reply_packet_writer.h"
#include "testsupport/temp_dir.h"
#include "testsupport/zmodem_peer.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const char* const PROMPT = " Korvex Command? ";
const char* const PROTOCOL_NAME = "Zmodem (batch)";

// Brings text to exactly width characters, as stored fields and log lines are compared: "SYSOP" at
// 25 gains 20 spaces. Longer text is cut at width without notice.
std::string Pad(const std::string& text, size_t width) {
  std::string s = text;
  s.resize(width, ' ');
  return s;
}

// Lowest byte first: 2 becomes 02 00 00 00. The shifts work on the unsigned copy, so a negative
// value keeps its bit pattern.
std::string LittleEndian(int32_t v) {
  uint32_t u = uint32_t(v);
  return {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
}

using testsupport::TempDir;

// A remote caller at 9600 bps on COM1 with Zmodem chosen; conference 0 has
// two messages, conference 1 three (message 2 private to the caller).
BoardPlan UploadBoard() {
  BoardPlan plan;
  plan.caller.name = "JOHN DOE";
  // Both pointers start at 1, below the highest message of either conference, so a test can see
  // them move.
  plan.caller.lastRead = {1, 1};
  plan.caller.registered = {0, 1};
  plan.call.connectSpeed = "9600";
  plan.call.comPort = '1';
  plan.call.graphics = false;
  plan.conferences.resize(3);
  plan.conferences[0].record.name = "MAIN BOARD";
  plan.conferences[0].messages.resize(2);
  plan.conferences[0].messages[0].number = 1;
  plan.conferences[0].messages[1].number = 2;
  plan.conferences[1].record.name = "GENERAL";
  for (int m = 1; m <= 3; ++m) {
    MessagePlan message;
    message.number = m;
    // Message 2 starts with status '*'; the posting test replies to it and expects '+' afterwards.
    message.status = m == 2 ? '*' : ' ';
    if (m == 2) message.toName = "JOHN DOE";
    plan.conferences[1].messages.push_back(message);
  }
  plan.conferences[2].record.name = "SYSOP ONLY";
  // Conference 2 is not public and is absent from the caller's registered list, so a reply to it
  // must be turned down.
  plan.conferences[2].record.isPublic = false;
  plan.doorUser.present = true;
  plan.doorUser.protocolLetter = 'Z';
  return plan;
}

// A board in a temporary directory with the door already running on it. Members are destroyed in
// reverse order, so door goes before dir, and the process object is gone by the time the directory
// object is.
struct Upload {
  TempDir dir;
  BoardPaths paths;
  std::unique_ptr<PtyProcess> door;
  std::string caller;  // the caller's own directory

  explicit Upload(const BoardPlan& plan = UploadBoard()) {
    paths = WriteBoard(dir.path, plan);
    std::vector<std::string> catalogue;
    // Each catalogue line is its own number, M1 to M200, so the tests recognise a message by
    // number and don't depend on wording. Search with care: "M10" is also found inside "M100".
    for (int k = 1; k <= 200; ++k) catalogue.push_back("M" + std::to_string(k));
    WriteTextLines(paths.doorDir + "/KORVEX.MSG", catalogue);
    caller = dir.path + "/caller";
    fs::create_directories(caller);
    PtyProcessOptions options;
    options.program = std::string(KORVEX_BIN_DIR) + "/korvex";
    options.workDir = paths.doorDir;
    options.env.push_back({"KORVEX_DRIVE_C", dir.path});
    // The build directory comes first, so a program looked up by name is taken from there before
    // the system directories.
    options.env.push_back({"PATH", std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin"});
    door = std::make_unique<PtyProcess>(options);
  }

  // The caller's reply packet KXTEST.REP holding the reply file.
  std::string Packet(const std::string& bbsid, const std::vector<ReplyPlan>& replies,
                     const std::string& name = "KXTEST.REP",
                     const std::string& replyFile = "KXTEST.MSG") {
    const std::string staging = dir.path + "/staging";
    fs::create_directories(staging);
    WriteFileBytes(staging + "/" + replyFile, ReplyFileBytes(bbsid, replies));
    // An earlier packet of this name is removed so that the archive is built afresh; removing a
    // file that isn't there does no harm.
    fs::remove(caller + "/" + name);
    EXPECT_TRUE(ZipFiles(caller + "/" + name, staging, {replyFile}));
    return caller + "/" + name;
  }

  // Output before from is ignored; without it a prompt shown earlier would satisfy the wait at
  // once. A failed ASSERT leaves only this helper, and the test itself runs on.
  void AwaitPrompt(size_t from = 0) {
    ASSERT_TRUE(door->WaitForCaller(PROMPT, 20, from)) << door->CallerOutput();
  }
  void Answer(const std::string& keys) {
    // Keys are sent only once the door is waiting for input, so they can't arrive ahead of the
    // question they answer.
    ASSERT_TRUE(door->WaitUntilWaiting());
    door->TypeCaller(keys);
  }

  // U at the prompt, then the file sent with sz once the door asks for it;
  // returns where the caller's output stood before, after the next prompt.
  size_t SendAtU(const std::string& file) {
    // The position is taken before U is typed, so everything the upload prints lies after it. The
    // checks here are EXPECT because ASSERT can't be used in a function that returns a value.
    size_t from = door->CallerOutput().size();
    Answer("U\r");
    EXPECT_TRUE(door->WaitForCaller("M96", 20, from)) << door->CallerOutput().substr(from);
    ZmodemPeer sz = ZmodemPeer::Send(*door, file);
    ExitStatus sent = sz.Wait(60);
    EXPECT_TRUE(sent.ended && sent.code == 0) << sent.code << sz.Log();
    // The next prompt shows that the door has finished with the packet, so the returned position
    // covers the complete upload.
    AwaitPrompt(from);
    return from;
  }
  std::string Since(size_t from) { return door->CallerOutput().substr(from); }

  void Quit() {
    Answer("Q\r");
    ExitStatus status = door->WaitExit(20);
    EXPECT_TRUE(status.ended && status.code == 0) << door->CallerOutput();
  }

  // The entire log line has to match after padding to 62 characters; a line that merely contains
  // the text does not count.
  bool Logged(const std::string& line) {
    for (const std::string& l : ReadCallerLog(paths.callerLog).lines)
      if (l == Pad(line, 62)) return true;
    return false;
  }
  StoredMessage Message(int conference, int32_t m) {
    const std::string& base = paths.messageBases[size_t(conference)];
    // The index is counted from the base's lowest message, read anew on each call: with low 1,
    // message 4 is entry 3.
    int32_t low = ReadStoredBaseHeader(base).lowMessage;
    return ReadStoredMessage(base, ReadStoredIndexEntry(base + ".NDX", m - low));
  }
};

ReplyPlan Reply(int conference, const std::string& to, const std::string& subject,
                int32_t reference = 0) {
  ReplyPlan r;
  r.conference = conference;
  r.toName = to;
  r.subject = subject;
  r.reference = reference;
  // The text is 20 + 1 + 150 + 1 = 172 bytes; the posting test expects it stored with a block
  // count of 3.
  r.text = "Thanks for the note.\xe3" + std::string(150, '-') + "\xe3";
  return r;
}

// Of four replies two are posted: the one to conference 2 is refused, and the one to KORVEX
// switches an option instead of becoming a message. Sending the same packet again must leave the
// bases as they were.
TEST(ReplyUpload, ZmodemPacketIsPostedNumberedIndexedAndMarkedOnce) {
  Upload u;
  u.AwaitPrompt();
  const std::string packet =
      u.Packet("KXTEST", {Reply(1, "SYSOP", "RE: PRIVATE", 2), Reply(0, "ALL", "HELLO ALL"),
                          Reply(2, "SYSOP", "NOT MINE TO POST"), Reply(1, "KORVEX", "NEWS OFF")});
  size_t first = u.SendAtU(packet);
  std::string shown = u.Since(first);
  EXPECT_NE(shown.find("  Uploading Replies....\r"), std::string::npos) << shown;
  EXPECT_NE(shown.find("  Protocol: Zmodem (batch)\r"), std::string::npos);
  EXPECT_NE(shown.find("    Packet: KXTEST.REP (or .PNT)\r"), std::string::npos);
  EXPECT_NE(shown.find("M100\r\n"), std::string::npos);
  EXPECT_NE(shown.find("M106"), std::string::npos);
  EXPECT_NE(shown.find("  GENERAL         " + Pad("SYSOP", 25) + "  " + Pad("RE: PRIVATE", 25)),
            std::string::npos);
  EXPECT_NE(shown.find("Turning News File OFF"), std::string::npos);
  EXPECT_NE(shown.find("\r\n   2 Messages Uploaded\r\n"), std::string::npos) << shown;

  // The same packet again, as a reader re-sends it: nothing posted twice.
  size_t second = u.SendAtU(packet);
  shown = u.Since(second);
  EXPECT_NE(shown.find("(duplicate, not posted)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\n   0 Message Uploaded\r\n"), std::string::npos) << shown;
  u.Quit();

  // The bases are read after the door has ended, with both uploads behind it. Conference 1 held
  // three messages, so the single new one is number 4; a second posting would make it 5.
  StoredBaseHeader general = ReadStoredBaseHeader(u.paths.messageBases[1]);
  EXPECT_EQ(general.highMessage, 4);
  EXPECT_EQ(general.activeCount, 4);
  StoredMessage posted = u.Message(1, 4);
  EXPECT_EQ(posted.number, 4);
  EXPECT_EQ(posted.fromName, Pad("JOHN DOE", 25));
  EXPECT_EQ(posted.toName, Pad("SYSOP", 25));
  EXPECT_EQ(posted.reference, 2);
  EXPECT_EQ(posted.blockCount, 3);
  EXPECT_EQ(posted.text.substr(0, 20), "Thanks for the note.");
  EXPECT_EQ(u.Message(1, 2).status, '+');  // the answered private message
  EXPECT_NE(u.Message(1, 2).replyDate, 0);
  EXPECT_EQ(ReadStoredBaseHeader(u.paths.messageBases[0]).highMessage, 3);
  EXPECT_EQ(u.Message(0, 3).subject, Pad("HELLO ALL", 25));
  EXPECT_EQ(ReadStoredBaseHeader(u.paths.messageBases[2]).highMessage, 0);

  EXPECT_TRUE(u.Logged(std::string("M99") + PROTOCOL_NAME));
  EXPECT_TRUE(u.Logged("      Message Left: GENERAL (1) #4 thru Korvex"));
  EXPECT_TRUE(u.Logged("      Message Left: MAIN BOARD #3 thru Korvex"));
  EXPECT_TRUE(u.Logged("      Inserted Total of 2 Messages"));
  EXPECT_TRUE(u.Logged("      Duplicate reply not posted: GENERAL"));
  StoredDoorUser user = ReadDoorUser(u.paths.doorUserFile, "JOHN DOE");
  // The repeated packet still counts as uploaded, while its messages don't: two packets, two
  // messages.
  EXPECT_EQ(user.packetsUploaded, 2);
  EXPECT_EQ(user.messagesUploaded, 2);
  EXPECT_EQ(user.optionFlags & 2, 0);  // NEWS OFF
}

// Offline readers name their packets in small letters: the received
// kxtest.rep holding kxtest.msg is the board's reply packet all the same.
TEST(ReplyUpload, PacketNamedInSmallLettersIsPosted) {
  Upload u;
  u.AwaitPrompt();
  size_t from =
      u.SendAtU(u.Packet("kxtest", {Reply(0, "ALL", "small letters")}, "kxtest.rep", "kxtest.msg"));
  EXPECT_NE(u.Since(from).find("\r\n   1 Message Uploaded\r\n"), std::string::npos)
      << u.Since(from);
  u.Quit();
  EXPECT_EQ(ReadStoredBaseHeader(u.paths.messageBases[0]).highMessage, 3);
  EXPECT_EQ(u.Message(0, 3).subject, Pad("small letters", 25));
  EXPECT_TRUE(u.Logged("      Message Left: MAIN BOARD #3 thru Korvex"));
}

// The pointer file is sent bare, not zipped. It begins with one four-byte number per conference, 2
// and then 3, and the caller's last-read pointers must go from 1 and 1 to those values.
TEST(ReplyUpload, PointerFileAloneMovesThePointers) {
  Upload u;
  u.AwaitPrompt();
  WriteFileBytes(u.caller + "/KXTEST.PNT", LittleEndian(2) + LittleEndian(3) + "\x01\x02");
  size_t from = u.SendAtU(u.caller + "/KXTEST.PNT");
  std::string shown = u.Since(from);
  EXPECT_NE(shown.find("M103"), std::string::npos);
  EXPECT_EQ(shown.find("M104"), std::string::npos);
  u.Quit();
  StoredUsersSys users = ReadUsersSys(u.paths.usersSys);
  EXPECT_EQ(users.lastRead[0], 2);
  EXPECT_EQ(users.lastRead[1], 3);
  EXPECT_TRUE(u.Logged("M103"));
}

TEST(ReplyUpload, PacketOfAnotherBoardPostsNothing) {
  Upload u;
  u.AwaitPrompt();
  // The file names are still those of this board; only the id inside the reply file differs, so
  // the refusal has to come from reading the contents.
  size_t from = u.SendAtU(u.Packet("OTHERBBS", {Reply(0, "ALL", "WRONG BOARD")}));
  EXPECT_NE(u.Since(from).find("M105\r\n"), std::string::npos);
  u.Quit();
  EXPECT_EQ(ReadStoredBaseHeader(u.paths.messageBases[0]).highMessage, 2);
  EXPECT_EQ(ReadDoorUser(u.paths.doorUserFile, "JOHN DOE").packetsUploaded, 0);
}

TEST(ReplyUpload, FailingReceiveBatchIsReportedAndLogged) {
  Upload u;
  // The door is already running when its receive batch is replaced by one that fails with code 3.
  // SendAtU is not used, since no sender takes part.
  WriteFileBytes(u.paths.doorDir + "/KXRZ.BAT", "#!/bin/sh\nexit 3\n");
  u.AwaitPrompt();
  size_t from = u.door->CallerOutput().size();
  u.Answer("U\r");
  u.AwaitPrompt(from);
  std::string shown = u.Since(from);
  EXPECT_NE(shown.find("M97"), std::string::npos);
  EXPECT_EQ(shown.find("M101"), std::string::npos);
  u.Quit();
  EXPECT_TRUE(u.Logged(std::string("M98") + PROTOCOL_NAME));
}

TEST(ReplyUpload, CarrierDroppedDuringTheReceiveEndsTheSession) {
  Upload u;
  u.AwaitPrompt();
  const std::string big = u.caller + "/KXTEST.REP";
  // 24 << 20 is 25,165,824 bytes, far more than the 65,536 waited for below, so the line drops
  // while the file is still under way.
  std::string bytes(24 << 20, '\0');
  // Fills the file with varied bytes that are the same on every run: byte 0 is 0, byte 1 is 0xBB.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
  WriteFileBytes(big, bytes);
  size_t from = u.door->CallerOutput().size();
  u.Answer("U\r");
  ASSERT_TRUE(u.door->WaitForCaller("M96", 20, from));
  ZmodemPeer sz = ZmodemPeer::Send(*u.door, big);
  ASSERT_TRUE(sz.WaitForProgress(64 << 10)) << sz.Log();
  sz.HangUp();
  ExitStatus status = u.door->WaitExit(60);
  // Only the ending is required here, not an exit code; the log lines below show how the session
  // closed.
  EXPECT_TRUE(status.ended);
  EXPECT_TRUE(u.Logged(std::string("M98") + PROTOCOL_NAME));
  EXPECT_TRUE(u.Logged("      User Dropped Carrier"));
  EXPECT_EQ(ReadStoredBaseHeader(u.paths.messageBases[0]).highMessage, 2);
}

}  // namespace

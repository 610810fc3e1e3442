// The upload command in a local session: the reply directory, PKUNZIP, the
// pointer file and the board check, with real ZIP archives.
#include "door/replies/reply_receipt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "door/replies/reply_test_util.h"

namespace {

using namespace replytest;
namespace ts = testsupport;
namespace fs = std::filesystem;

std::string LittleEndian(int32_t v) {
  uint32_t u = uint32_t(v);
  return {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
}

struct LocalUpload : ReplyBoard {
  std::string repDir;

  explicit LocalUpload(bool withLocalRep = true) {
    plan.doorConfig.push_back("LOCALREP=C:\\QWK");
    if (!withLocalRep) plan.doorConfig.pop_back();
    plan.doorUser.protocolLetter = 'Z';
  }
  void Begin() {
    Start();
    repDir = paths.root + "/QWK";
    fs::create_directories(repDir);
    door().config.unzip = std::string(KORVEX_BIN_DIR) + "/PKUNZIP -O";
  }
  // BBSID.REP in the reply directory, holding the reply file `msg`.
  void PutPacket(const std::string& msg, const std::string& msgName = "KXTEST.MSG",
                 const std::string& where = "") {
    const std::string staging = paths.root + "/staging";
    fs::create_directories(staging);
    ts::WriteFileBytes(staging + "/" + msgName, msg);
    ASSERT_TRUE(ts::ZipFiles((where.empty() ? repDir : where) + "/KXTEST.REP", staging, {msgName}));
  }
  int Upload() {
    return harness->RunUntilExit([&] { ReceiveReplyPacket(door()); });
  }
};

TEST(ReceiveReplyPacket, LocalReplyDirectoryIsUnpackedAndPosted) {
  LocalUpload u;
  u.Begin();
  // The BBS ID in small letters with blanks after it is this board's.
  std::string msg = ts::ReplyFileBytes("kxtest", {Reply(IN_MAIN, "ALL", "VIA ZIP")});
  u.PutPacket(msg, "kxtest.msg");
  ts::WriteFileBytes(u.WorkFile("STRAY.TXT"), "left from before");
  ASSERT_EQ(u.Upload(), -1);
  std::string screen = u.Screen();
  EXPECT_EQ(screen.find("What directory"), std::string::npos);  // LOCALREP: no question
  EXPECT_NE(screen.find("E101"), std::string::npos);
  EXPECT_NE(screen.find("E106"), std::string::npos);
  EXPECT_EQ(screen.find("E96"), std::string::npos);  // no transfer in a local session
  EXPECT_FALSE(fs::exists(u.WorkFile("STRAY.TXT")));
  EXPECT_EQ(ts::ReadStoredBaseHeader(u.Base(IN_MAIN)).highMessage, 3);
  EXPECT_EQ(fs::current_path(), fs::path(u.paths.doorDir));
}

TEST(ReceiveReplyPacket, LocalQuestionAsksForTheDirectory) {
  LocalUpload u(false);
  u.Begin();
  u.PutPacket(ts::ReplyFileBytes(BBSID, {Reply(IN_MAIN, "ALL", "ASKED")}));
  u.harness->ScriptLocal(u.repDir + "\r");
  ASSERT_EQ(u.Upload(), -1);
  EXPECT_NE(u.Screen().find("What directory Is the .REP file in? "), std::string::npos);
  EXPECT_EQ(ts::ReadStoredBaseHeader(u.Base(IN_MAIN)).highMessage, 3);
}

// Enter alone at the question: the packet is looked for in the door's home
// directory, where a local download answered with Enter leaves it.
TEST(ReceiveReplyPacket, LocalQuestionAnsweredWithEnterLooksInTheHomeDirectory) {
  LocalUpload u(false);
  u.Begin();
  u.PutPacket(ts::ReplyFileBytes(BBSID, {Reply(IN_MAIN, "ALL", "FROM HOME")}), "KXTEST.MSG",
              u.paths.doorDir);
  u.harness->ScriptLocal("\r");
  ASSERT_EQ(u.Upload(), -1);
  EXPECT_EQ(ts::ReadStoredBaseHeader(u.Base(IN_MAIN)).highMessage, 3) << u.Screen();
}

// No answer at the question: the session ends through the keyboard
// time-out, and nothing of the packet is unpacked or posted.
TEST(ReceiveReplyPacket, TimeOutAtTheDirectoryQuestionEndsTheSession) {
  LocalUpload u(false);
  u.Begin();
  u.PutPacket(ts::ReplyFileBytes(BBSID, {Reply(IN_MAIN, "ALL", "NEVER")}));
  EXPECT_EQ(u.Upload(), 0);
  EXPECT_NE(u.Screen().find("E109"), std::string::npos) << u.Screen();
  EXPECT_EQ(u.Log().front(), "      Keyboard Timeout..." + std::string(37, ' '));
  EXPECT_EQ(ts::ReadStoredBaseHeader(u.Base(IN_MAIN)).highMessage, 2);
  EXPECT_FALSE(fs::exists(u.WorkFile("KXTEST.MSG")));
}

TEST(ReceiveReplyPacket, PointerFileOnlyTakesThePointersOver) {
  LocalUpload u;
  u.Begin();
  ts::WriteFileBytes(u.repDir + "/KXTEST.PNT", LittleEndian(42) + LittleEndian(-1) + "\x01\x02");
  ASSERT_EQ(u.Upload(), -1);
  std::string screen = u.Screen();
  EXPECT_NE(screen.find("E103"), std::string::npos);
  EXPECT_EQ(screen.find("E104"), std::string::npos);
  EXPECT_EQ(u.door().lastRead[0], 42);
  EXPECT_EQ(u.door().lastRead[1], -1);
  EXPECT_EQ(u.door().lastRead[2], 0);
  EXPECT_TRUE(u.door().session.usersSysChanged);
  // In the board's user file at once, not only at the session's end.
  EXPECT_EQ(ts::ReadUsersSys(u.paths.usersSys).lastRead[0], 42);
  EXPECT_EQ(u.Log().back(), std::string("E103") + std::string(58, ' '));
}

TEST(ReceiveReplyPacket, RefusedPacketsPostNothing) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {{"nothing uploaded", "E104"},
               {"another board", "E105"},
               {"archive PKUNZIP refuses", "E102"},
               {"reply file is a link", "E104"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalUpload u;
    u.Begin();
    const std::string name = c.name;
    if (name == "another board") {
      u.PutPacket(ts::ReplyFileBytes("OTHERBBS", {Reply(IN_MAIN, "ALL", "X")}));
    } else if (name == "archive PKUNZIP refuses") {
      ts::WriteFileBytes(u.repDir + "/KXTEST.REP", "PK\x03\x04 this is no archive");
      // A pointer file beside a packet that fails is not taken.
      ts::WriteFileBytes(u.repDir + "/KXTEST.PNT", LittleEndian(77));
    } else if (name == "reply file is a link") {
      // An unpacker that leaves a link in place of the reply file.
      const std::string secret = u.paths.root + "/secret";
      ts::WriteFileBytes(secret, ts::ReplyFileBytes(BBSID, {Reply(IN_MAIN, "ALL", "LEAK")}));
      const std::string script = u.paths.root + "/linker";
      ts::WriteFileBytes(script, "#!/bin/sh\nln -s '" + secret + "' \"$2/KXTEST.MSG\"\n");
      chmod(script.c_str(), 0755);
      u.door().config.unzip = script;
      ts::WriteFileBytes(u.repDir + "/KXTEST.REP", "anything");
    }
    ASSERT_EQ(u.Upload(), -1);
    std::string screen = u.Screen();
    EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    EXPECT_EQ(screen.find("E106"), std::string::npos);
    EXPECT_EQ(ts::ReadStoredBaseHeader(u.Base(IN_MAIN)).highMessage, 2);
    EXPECT_EQ(u.door().lastRead[0], 1);
    EXPECT_EQ(ts::ReadDoorUser(u.paths.doorUserFile, "JOHN DOE").packetsUploaded, 0);
  }
}

TEST(ReceiveReplyPacket, NoProtocolRunsTheProtocolChoiceFirstEvenLocally) {
  LocalUpload u;
  u.plan.doorUser.protocolLetter = 'N';
  u.Begin();
  ASSERT_EQ(u.door().protocol.protocolName, "NONE!");
  u.harness->ScriptLocal("\r");
  ASSERT_EQ(u.Upload(), -1);
  std::string screen = u.Screen();
  size_t choice = screen.find("E107");
  ASSERT_NE(choice, std::string::npos);
  EXPECT_LT(choice, screen.find("E104"));
}

}  // namespace

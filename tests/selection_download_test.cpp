// What the caller chooses in the conference selection is what the next
// download packs: the real door in a local session, conferences joined,
// dropped and given modes with C, then a packet made with D and opened with
// Info-ZIP.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>

#include "tests/door_run.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

MessagePlan Message(int32_t number, const std::string& to) {
  MessagePlan m;
  m.number = number;
  m.toName = to;
  m.subject = "TO " + to;
  m.text = "text";
  return m;
}

// Four public conferences with mail; the caller has 0 and 1 selected.
BoardPlan MailBoard() {
  BoardPlan plan;
  plan.call.connectSpeed = "Local";
  plan.doorConfig.push_back("YOURSONLY=YES");
  plan.doorConfig.push_back("LOCALQWK=C:\\QWK");
  plan.doorUser.present = true;
  plan.doorUser.protocolLetter = 'Z';
  plan.doorUser.optionFlags = 0;
  plan.doorUser.optionFlags2 = 1;
  plan.doorUser.selected = {{0, 1}, {1, 1}};
  plan.conferences.resize(4);
  plan.conferences[0].record.name = "MAIN BOARD";
  plan.conferences[0].messages = {Message(1, "ALL")};
  plan.conferences[1].record.name = "GENERAL";
  plan.conferences[1].messages = {Message(1, "ALL")};
  plan.conferences[2].record.name = "TECH";
  plan.conferences[2].messages = {Message(1, "ALL"), Message(2, "JOHN DOE")};
  plan.conferences[3].record.name = "CHAT";
  plan.conferences[3].messages = {Message(1, "BOB"), Message(2, "ALL"), Message(3, "JOHN DOE")};
  return plan;
}

// Conference and message number of every message in a MESSAGES.DAT.
std::set<std::pair<int, int>> PackedMessages(const std::string& dat) {
  std::set<std::pair<int, int>> packed;
  size_t at = 128;  // the opening block
  while (at + 128 <= dat.size()) {
    int number = std::atoi(dat.substr(at + 1, 7).c_str());
    int blocks = std::atoi(dat.substr(at + 116, 6).c_str());
    int conference = uint8_t(dat[at + 123]) | uint8_t(dat[at + 124]) << 8;
    packed.insert({conference, number});
    if (blocks < 1) break;
    at += size_t(blocks) * 128;
  }
  return packed;
}

TEST(SelectionAndDownload, ThePacketHoldsExactlyTheChosenConferences) {
  e2e::DoorRun run;
  run.Write(MailBoard());
  fs::create_directories(run.dir.path + "/QWK");
  run.Launch({"LOCAL"});
  ASSERT_TRUE(run.door->WaitForScreen(e2e::PROMPT)) << run.door->ScreenOutput();
  // Join TECH for messages to the caller, drop GENERAL, join CHAT for
  // messages to the caller or to ALL.
  for (const char* keys : {"c\r", "2\r", "\r", "y", "1\r", "x\r", "3\r", "\r", "a", "q\r"})
    run.AnswerLocal(keys);
  size_t from = run.door->ScreenOutput().size();
  ASSERT_TRUE(run.door->WaitForScreen(e2e::PROMPT, 10, from)) << run.door->ScreenOutput();
  StoredDoorUser user = ReadDoorUser(run.paths.doorUserFile, "JOHN DOE");
  EXPECT_EQ(std::vector<uint8_t>(user.conferenceMap.begin(), user.conferenceMap.begin() + 4),
            (std::vector<uint8_t>{1, 0, 3, 5}));

  run.AnswerLocal("d\r");
  ASSERT_TRUE(run.door->WaitForScreen("N cancels: ", 10, from)) << run.door->ScreenOutput();
  run.AnswerLocal("\r");
  ASSERT_TRUE(run.door->WaitForScreen("Packet done.", 20, from)) << run.door->ScreenOutput();
  const std::string packet = run.dir.path + "/QWK/KXTEST.QWK";
  ASSERT_TRUE(fs::exists(packet));
  const std::string out = run.dir.path + "/unpacked";
  ASSERT_EQ(std::system(("unzip -o -qq " + packet + " -d " + out + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(PackedMessages(ReadFileBytes(out + "/MESSAGES.DAT")),
            (std::set<std::pair<int, int>>{{0, 1}, {2, 2}, {3, 2}, {3, 3}}));
  EXPECT_TRUE(fs::exists(out + "/000.NDX"));
  EXPECT_FALSE(fs::exists(out + "/001.NDX"));
  EXPECT_TRUE(fs::exists(out + "/002.NDX"));
  EXPECT_TRUE(fs::exists(out + "/003.NDX"));
  run.AnswerLocal("q\r");
  EXPECT_EQ(run.AwaitExit().code, 0);
}

}  // namespace

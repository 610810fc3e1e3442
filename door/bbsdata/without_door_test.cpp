// The board data on its own records, with no door around it: the message
// base reader and writer, PCBOARD.SYS and USERS.SYS, and the conference
// names as the system manager reads them. Nothing here includes the session.
#include <gtest/gtest.h>

#include <filesystem>

#include "door/bbsdata/board_config.h"
#include "door/bbsdata/mbf.h"
#include "door/bbsdata/message_base.h"
#include "door/bbsdata/message_writer.h"
#include "door/bbsdata/pcboard_sys.h"
#include "door/bbsdata/users_sys.h"
#include "platform/bytes.h"
#include "platform/test_temp_dir.h"
#include "testsupport/board_writer.h"
#include "testsupport/fake_clock.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;

// Records what reaches it and gives up at once, as NoRetry does.
struct CountingPolicy : platform::ErrorPolicy {
  int statements = 0, opens = 0;
  // Counts the failure and passes it on with a bare throw, so this must be called from inside a
  // catch block; with no exception being handled, the throw would end the program through
  // std::terminate.
  void StatementFailed(const platform::DosError&, int) override {
    ++statements;
    throw;
  }
  void OpenRefused(const platform::DosError&, int) override {
    ++opens;
    throw;
  }
};

// Subject and text carry the message number, so a test can tell from the contents which record it
// got: Msg(2) gives "MESSAGE 2" and "text of 2".
testsupport::MessagePlan Msg(int32_t number, char status = ' ') {
  testsupport::MessagePlan m;
  m.number = number;
  m.status = status;
  m.subject = "MESSAGE " + std::to_string(number);
  m.text = "text of " + std::to_string(number);
  return m;
}

TEST(WithoutDoor, MessageBaseReadAppendAndMark) {
  TempDir dir;
  const std::string path = dir / "MSGS";
  testsupport::MessagePlan toCaller = Msg(2, '*');
  toCaller.toName = "A CALLER";
  auto written = testsupport::WriteMessageBase(path, 1, {Msg(1), toCaller});
  MessageBase base;
  CountingPolicy policy;
  // 13 * 3600 + 5 * 60 is 47100 seconds after midnight. The date and time come back below as the
  // reply stamp: 261222 (year, month, day) and 13:05.
  testsupport::FakeClock clock(12, 22, 2026, 13 * 3600 + 5 * 60);
  std::string missing;
  ASSERT_TRUE(OpenMessageBase(base, path, {false, clock, policy}, missing));
  EXPECT_EQ(base.highMessage, 2);
  int32_t m = 2;
  EXPECT_EQ(ReadMessage(base, m, policy).block, written.blocks[1]);
  // Compares the nine characters of "MESSAGE 2" and leaves out whatever follows them in the field.
  EXPECT_EQ(Text(base.header.subject).substr(0, 9), "MESSAGE 2");

  // A reply to message 2, posted and marked on the records alone.
  base.newHeader = base.header;
  base.newHeader.reference = 2;
  base.newText = "a reply";
  PostSteps steps;
  steps.markReplied = true;
  steps.replier = "A CALLER";
  AppendMessage(base, {false, clock, policy}, steps);
  EXPECT_EQ(base.highMessage, 3);
  EXPECT_EQ(testsupport::ReadStoredBaseHeader(path).highMessage, 3);
  // Index entries count from 0 and this base starts at message 1, so the new message 3 has entry 3
  // - 1 = 2.
  int32_t block = testsupport::ReadStoredIndexEntry(path + ".NDX", 2);
  EXPECT_EQ(testsupport::ReadStoredMessage(path, block).text.substr(0, 7), "a reply");
  auto replied = testsupport::ReadStoredMessage(path, written.blocks[1]);
  // Message 2 was written with status '*'; marking it replied turns that into '+' and stamps it
  // with the clock's date and time.
  EXPECT_EQ(replied.status, '+');
  EXPECT_EQ(replied.replyDate, 261222);
  EXPECT_EQ(replied.replyTime, "13:05");
  EXPECT_EQ(policy.statements + policy.opens, 0);

  // A missing index is reported, not logged: the caller decides.
  CloseMessageBase(base);
  // The message file stays in place, so the path reported has to be that of the index. The failed
  // call must not leave the message file open either.
  std::filesystem::remove(path + ".NDX");
  EXPECT_FALSE(OpenMessageBase(base, path, {false, clock, policy}, missing));
  EXPECT_EQ(missing, path + ".NDX");
  EXPECT_FALSE(base.messages.IsOpen());
}

TEST(WithoutDoor, RefusedSharedOpenGoesToThePolicy) {
  TempDir dir;
  const std::string path = dir / "MSGS";
  testsupport::WriteMessageBase(path, 1, {Msg(1)});
  // Another node holds the message file and denies writing.
  auto other =
      platform::DosFile::Open(path, platform::Access::ReadWrite, platform::Sharing::DenyWrite);
  MessageBase base;
  CountingPolicy policy;
  testsupport::FakeClock clock;
  std::string missing;
  try {
    // The first access member is true here, where the other tests pass false. ADD_FAILURE is
    // reached only when the open succeeds, since a refusal leaves through the exception.
    OpenMessageBase(base, path, {true, clock, policy}, missing);
    ADD_FAILURE() << "opened";
  } catch (const platform::DosError& error) {
    EXPECT_EQ(error.number, platform::ERR_SHARING);
  }
  // One refusal is counted once by each handler. Both rethrow, so the same error passes through
  // the two of them and still reaches the test with its number.
  EXPECT_EQ(policy.opens, 1);
  EXPECT_EQ(policy.statements, 1);
}

TEST(WithoutDoor, PcboardSysAndUsersSys) {
  TempDir dir;
  testsupport::CallerPlan caller;
  caller.firstName = "ANN";
  caller.securityLevel = 20;
  caller.lastRead = {5, 6, 7};
  // Conference 2 is registered and 1 is locked out; together with security level 20 this decides
  // the two availability checks further down.
  caller.registered = {2};
  caller.lockedOut = {1};
  testsupport::CallPlan call;
  call.node = 4;
  call.comPort = '2';
  call.connectSpeed = "14400";
  testsupport::WritePcbSys(dir / "PCBOARD.SYS", caller, call);
  testsupport::WriteUsersSys(dir / "USERS.SYS", caller, 3);

  PcboardSys sys;
  platform::NoRetry policy;
  testsupport::FakeClock clock;
  const platform::DataAccess access{false, clock, policy};
  ReadPcboardSys(sys, dir / "PCBOARD.SYS", access);
  // The name comes back blank padded to 15 characters: 3 of "ANN" and 12 blanks.
  EXPECT_EQ(sys.firstName, "ANN" + std::string(12, ' '));
  EXPECT_EQ(sys.connectSpeedField, "14400");
  EXPECT_EQ(sys.nodeNumber, 4);
  EXPECT_EQ(sys.comPort, '2');
  EXPECT_TRUE(sys.ansiGraphics);
  const std::string before = ReadFile(dir / "PCBOARD.SYS");
  WritePcboardSysAtLogOff(sys, dir / "PCBOARD.SYS", access);
  const std::string after = ReadFile(dir / "PCBOARD.SYS");
  EXPECT_EQ(after.substr(0, 6), before.substr(0, 6));
  // Log-off blanks bytes 6 to 127, which are 122 bytes. The first 6 bytes and those from 128 on
  // must stay as they were.
  EXPECT_EQ(after.substr(6, 122), std::string(122, ' '));
  EXPECT_EQ(after.substr(128), before.substr(128));

  UsersSys users;
  users.usersSys = platform::DosFile::Open(dir / "USERS.SYS", platform::Access::ReadWrite,
                                           platform::Sharing::Compatible);
  LastReadTable lastRead{};
  ReadUsersSys(users, lastRead);
  EXPECT_EQ(users.areaCount, 3);
  EXPECT_EQ(lastRead[1], 6);
  ConferenceRights rights = RightsOf(users);
  EXPECT_EQ(rights.securityLevel, 20);
  CurrentConference conference;
  conference.requiredSecurity = 30;  // above the caller's level: only a registration opens it
  conference.number = 2;
  EXPECT_TRUE(IsConferenceAvailable(conference, rights));
  // Conference 1 is locked out and has no registration, and level 20 is below the required 30.
  conference.number = 1;
  EXPECT_FALSE(IsConferenceAvailable(conference, rights));
  // One entry changes, so the file read back must show 99 in that place and the 5 and 6 beside it
  // untouched.
  lastRead[2] = 99;
  WriteUsersSys(users, lastRead);
  users.usersSys.Close();
  EXPECT_EQ(testsupport::ReadUsersSys(dir / "USERS.SYS").lastRead,
            (std::vector<int32_t>{5, 6, 99}));
}

TEST(WithoutDoor, ConferenceNamesFromTheBoardFiles) {
  TempDir dir;
  testsupport::PcboardDat dat;
  dat.conferenceFileBase = dir / "CNAMES";
  testsupport::WritePcboardDat(dir / "PCBOARD.DAT", dat);
  std::vector<testsupport::ConferencePlan> plans(3);
  plans[0].name = "MAIN BOARD";
  plans[1].absent = true;
  plans[2].name = "SUPPORT";
  testsupport::WriteConferenceFile(dir / "CNAMES.@@@", plans);

  platform::NoRetry policy;
  testsupport::FakeClock clock;
  const platform::DataAccess access{false, clock, policy};
  BoardConfig board = ReadBoardConfig(dir.path + "/", access);
  ConferenceState conferences;
  OpenConferenceFile(conferences, board, access);
  LastReadTable lastRead{};
  std::vector<std::string> names;
  // Runs one past the three planned conferences: number 3 has no record and must come out as "-",
  // just like the absent number 1.
  for (int16_t n = 0; n < 4; ++n) {
    LoadConference(conferences, lastRead, n, policy);
    names.push_back(conferences.current.present == 'X' ? conferences.current.name : "-");
  }
  // The names keep their blank padding to 14 characters; callers that print them have to trim.
  EXPECT_EQ(names, (std::vector<std::string>{"MAIN BOARD    ", "-", "SUPPORT       ", "-"}));

  // A record size below the one the door reads is refused with a text.
  testsupport::WriteConferenceFile(dir / "CNAMES.@@@", plans, 500);
  EXPECT_THROW(OpenConferenceFile(conferences, board, access), BoardFileDamaged);
}

}  // namespace

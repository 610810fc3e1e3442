// The scan of one conference on its own records, without a session: what it
// reports to its listener and in what order, what it leaves in the packet
// files and the last-read table.
#include "door/packet/packet_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/test_temp_dir.h"
#include "testsupport/file_bytes.h"
#include "testsupport/message_base_writer.h"
#include "testsupport/write_faults.h"

namespace {

// Every event as a line, in order; the abort key pressed at the Nth question.
struct RecordedEvents final : ScanEvents {
  std::vector<std::string> lines;
  int abortAt = -1;
  int asked = 0;
  void BaseFileMissing(const std::string& path) override {
    lines.push_back("missing " + std::filesystem::path(path).filename().string());
  }
  void NoBase() override { lines.push_back("no base"); }
  void BaseNumbers(int32_t high, int32_t lastRead) override {
    lines.push_back("numbers " + std::to_string(high) + " " + std::to_string(lastRead));
  }
  bool AbortRequested() override {
    lines.push_back("abort?");
    return ++asked == abortAt;
  }
  void NumberTooLarge(int64_t m, int conference) override {
    lines.push_back("too large " + std::to_string(m) + " in " + std::to_string(conference));
  }
};

struct ScanFixture : ::testing::Test {
  platform::testing::TempDir dir;
  platform::RealClock clock;
  platform::NoRetry policy;
  platform::DataAccess access{false, clock, policy};
  CurrentConference conference;
  MessageBase base;
  LastReadTable lastRead{};
  userfile::UserSettings settings;
  ExclusionTable exclusions{};
  std::string callerName = "JOHN DOE" + std::string(17, ' ');
  PacketScan scan;
  RecordedEvents events;

  ScanFixture() {
    std::filesystem::create_directories(dir / "WORK");
    conference.number = 7;
    conference.messageBase = dir / "MSGS";
    settings.userName = callerName;
    settings.optionFlags2 = userfile::OPT2_PERSONAL_INDEX;
    StartMessageFile(scan.files, dir / "WORK/", "opening");
    scan.include.Create(dir / "WORK/INCLUDE.FLS");
  }

  ConferenceScanResult Scan() {
    const SelectionRules rules{settings, exclusions, callerName, userfile::MODE_EVERY_MESSAGE,
                               false,    100,        1000,       true};
    ConferenceScanResult result =
        ScanConference(conference, base, rules, scan, lastRead, access, events);
    scan.files.indexWriter.Finish();
    scan.include.Close();
    return result;
  }
};

std::vector<testsupport::MessagePlan> Messages(int count) {
  std::vector<testsupport::MessagePlan> messages;
  for (int i = 1; i <= count; ++i) {
    testsupport::MessagePlan m;
    m.number = i;
    m.toName = i == 2 ? "JOHN DOE" : "ALL";
    m.text = "text " + std::to_string(i);
    messages.push_back(m);
  }
  return messages;
}

TEST_F(ScanFixture, ReportsInOrderAndStoresThePointer) {
  auto messages = Messages(4);
  messages[2].reference = 10000000;  // more than the packet's 7 digits
  testsupport::WriteMessageBase(dir / "MSGS", 1, messages);

  ConferenceScanResult result = Scan();

  EXPECT_EQ(events.lines, (std::vector<std::string>{"numbers 4 0", "abort?", "too large 3 in 7"}));
  EXPECT_EQ(result.taken, 3);
  EXPECT_EQ(result.personal, 1);
  EXPECT_TRUE(result.lastReadStored);
  EXPECT_EQ(scan.taken, 3);
  EXPECT_EQ(lastRead[7], 4);
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "WORK/INCLUDE.FLS"), (dir / "WORK/") + "007.NDX\r\n");
  // Messages 1, 2 and 4 at blocks 2, 4 and 6 (a header and a text block
  // each), as MBF singles with the conference byte; message 2 is personal.
  const std::string block2("\0\0\0\x82\x07", 5), block4("\0\0\0\x83\x07", 5),
      block6("\0\0\x40\x83\x07", 5);
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "WORK/007.NDX"), block2 + block4 + block6);
  EXPECT_EQ(scan.files.personal.bytes, block4);
}

// Without indexes in the packet no NNN.NDX is made at all.
TEST_F(ScanFixture, IndexesLeftOutOfThePacketAreNeverMade) {
  settings.optionFlags2 = 0;
  testsupport::WriteMessageBase(dir / "MSGS", 1, Messages(4));
  EXPECT_EQ(Scan().taken, 4);
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "WORK/INCLUDE.FLS"), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "WORK/007.NDX"));
}

TEST_F(ScanFixture, MissingFilesSkipTheConferenceAndKeepThePointer) {
  lastRead[7] = 2;
  conference.lastRead = 2;
  ConferenceScanResult result = Scan();
  EXPECT_EQ(events.lines, (std::vector<std::string>{"missing MSGS", "no base"}));

  testsupport::MessageBaseOptions noIndex;
  noIndex.writeIndex = false;
  testsupport::WriteMessageBase(dir / "MSGS", 1, Messages(4), noIndex);
  events.lines.clear();
  result = Scan();
  EXPECT_EQ(events.lines, (std::vector<std::string>{"numbers 4 2", "missing MSGS.NDX"}));
  EXPECT_FALSE(result.lastReadStored);
  EXPECT_EQ(lastRead[7], 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "WORK/007.NDX"));
}

TEST_F(ScanFixture, AbortKeyStopsBeforeTheMessageAboutToBeRead) {
  testsupport::WriteMessageBase(dir / "MSGS", 1, Messages(40));
  events.abortAt = 2;  // asked at message 1 and again at message 33
  ConferenceScanResult result = Scan();
  EXPECT_TRUE(scan.abort);
  EXPECT_EQ(result.taken, 32);
  EXPECT_EQ(lastRead[7], 32);
  EXPECT_EQ(events.lines, (std::vector<std::string>{"numbers 40 0", "abort?", "abort?"}));
}

// The scan's lines of INCLUDE.FLS wait for the next Add; whichever of the
// two writes that Add then makes fails, the Add done again lists every
// file once.
TEST(IncludeList, AnAddDoneAgainAfterAFailedWriteListsEachFileOnce) {
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    platform::testing::TempDir dir;
    const std::string path = dir / "INCLUDE.FLS";
    IncludeList list;
    list.Create(path);
    list.AddHostPath(dir / "001.NDX");
    list.AddHostPath(dir / "002.NDX");
    {
      testsupport::ScopedWriteFault fault("fail:" + std::to_string(failing) + ":INCLUDE.FLS");
      ASSERT_TRUE(fault.ok);
      EXPECT_THROW(list.Add(dir / "CONTROL.DAT"), platform::DosError);
      list.Add(dir / "CONTROL.DAT");
    }
    list.Close();
    EXPECT_EQ(testsupport::ReadFileBytes(path),
              (dir / "001.NDX\r\n") + (dir / "002.NDX\r\n") + (dir / "CONTROL.DAT\r\n"));
  }
}

}  // namespace

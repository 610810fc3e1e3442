// The board writer against the layout tables, byte by byte.
#include "testsupport/board_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/test_temp_dir.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

using platform::testing::TempDir;

// Overwrites as many bytes as the text has, so the expected image keeps its length as long as the
// text ends inside it.
void Put(std::string& b, size_t at, std::string_view text) {
  b.replace(at, text.size(), text);
}

TEST(BoardWriter, PcbSysFieldsAtTheirOffsets) {
  TempDir dir;
  CallerPlan caller;
  caller.name = "JANE Q PUBLIC";
  caller.firstName = "JANE";
  // The numbers in this test have two different bytes, so that a swapped byte order would show:
  // 0x0102 must be stored as 02 01.
  caller.userRecordNumber = 0x0102;
  CallPlan call;
  call.connectSpeed = "2400";
  call.comPort = '2';
  call.errorCorrected = true;
  call.node = 7;
  call.minutesRemaining = -2;  // 0xFFFE
  call.logonMinute = 0x0304;
  call.timeUsed = 0x0506;
  call.timeAllowed = 0x0708;
  call.downloadAllowance = 0x090A;
  call.currentConference = 3;
  call.flags = "-1 0-1";
  WritePcbSys(dir.path + "/PCBOARD.SYS", caller, call);

  // Starts as all blanks, the default filler, so the comparison of the whole file also catches a
  // stray write between the fields.
  std::string want(144, ' ');
  Put(want, 0, "-1 0-1");
  Put(want, 9, "-1");
  // The plan leaves graphics at its default of true, hence the Y.
  Put(want, 11, "Y");
  Put(want, 18, "2400 ");
  Put(want, 23, std::string("\x02\x01", 2));
  Put(want, 25, "JANE           ");
  Put(want, 52, std::string("\x04\x03", 2));
  Put(want, 54, std::string("\x06\x05", 2));
  Put(want, 61, std::string("\x08\x07", 2));
  Put(want, 63, std::string("\x0A\x09", 2));
  Put(want, 65, std::string("\x03", 1));
  Put(want, 84, "JANE Q PUBLIC            ");
  Put(want, 109, std::string("\xFE\xFF", 2));
  Put(want, 111, std::string("\x07", 1));
  Put(want, 125, "2");
  EXPECT_EQ(ReadFileBytes(dir.path + "/PCBOARD.SYS"), want);

  StoredPcbSys read = ReadStoredPcbSys(dir.path + "/PCBOARD.SYS");
  // The reader returns the field at its full width of 5, with the padding blank.
  EXPECT_EQ(read.connectSpeed, "2400 ");
  EXPECT_EQ(read.minutesRemaining, -2);
  EXPECT_EQ(read.node, 7);
  EXPECT_EQ(read.comPort, '2');
}

TEST(BoardWriter, UsersSysHeaderRecordPointersAndBitFields) {
  TempDir dir;
  CallerPlan caller;
  caller.name = "JOHN DOE";
  caller.city = "AUSTIN, TX";
  caller.securityLevel = 0x0120;
  caller.pageLength = 24;
  caller.minutesToday = 0x0011;
  caller.lastDateOn = 0xABCD;
  caller.downloadBytes = 0x01020304;
  caller.lastRead = {5, -1, 70000};
  caller.registered = {1, 2};
  caller.lockedOut = {0};
  caller.confBits4 = {2};
  // A filler other than 0 tells the bytes left untouched from those written as zero.
  WriteUsersSys(dir.path + "/USERS.SYS", caller, 3, 0xA5);

  std::string b = ReadFileBytes(dir.path + "/USERS.SYS");
  // Three areas: header, record, 3 pointers of 4 bytes, then 4 bit fields of 3 bytes.
  ASSERT_EQ(b.size(), 40u + 218u + 12u + 12u);
  EXPECT_EQ(uint8_t(b[0]), 0xA5);  // unnamed header bytes carry the filler
  EXPECT_EQ(b.substr(8, 2), std::string("\x03\x00", 2));
  EXPECT_EQ(b[39], 0);
  // The ninth byte is the terminator; the length is given because a plain literal would stop at
  // the NUL.
  EXPECT_EQ(b.substr(40, 9), std::string("JOHN DOE\0", 9));
  EXPECT_EQ(b.substr(40 + 26, 11), std::string("AUSTIN, TX\0", 11));
  EXPECT_EQ(b.substr(40 + 92, 2), "\xCD\xAB");
  // Unlike the name and city, the time is padded with a blank, not a NUL.
  EXPECT_EQ(b.substr(40 + 94, 6), "12:00 ");
  EXPECT_EQ(b.substr(40 + 105, 2), std::string("\x20\x01", 2));
  EXPECT_EQ(b[40 + 109], 24);
  EXPECT_EQ(b.substr(40 + 114, 4), "\x04\x03\x02\x01");
  EXPECT_EQ(b.substr(40 + 180, 2), std::string("\x11\x00", 2));
  // The pointers 5, -1 and 70000, low byte first; 70000 is 0x00011170, stored as 70 11 01 00.
  EXPECT_EQ(b.substr(258, 12), std::string("\x05\0\0\0\xFF\xFF\xFF\xFF\x70\x11\x01\0", 12));
  // Three bytes per field: conferences 1 and 2 give 2 + 4 = 6, conference 0 gives 1, the third
  // field is empty, and conference 2 gives 4.
  EXPECT_EQ(b.substr(270, 12), std::string("\x06\0\0\x01\0\0\0\0\0\x04\0\0", 12));

  StoredUsersSys read = ReadUsersSys(dir.path + "/USERS.SYS");
  EXPECT_EQ(read.name, "JOHN DOE");
  EXPECT_EQ(read.lastRead, (std::vector<int32_t>{5, -1, 70000}));
  EXPECT_EQ(read.registered, (std::vector<uint8_t>{6, 0, 0}));
  EXPECT_EQ(read.confBits4, (std::vector<uint8_t>{4, 0, 0}));
}

TEST(BoardWriter, CallerLogLinesAndDamage) {
  TempDir dir;
  std::string line(62, 'x');
  // With CR LF added, 62 characters make exactly one 64-byte log line.
  WriteTextLines(dir.path + "/CALLER", {line, std::string(62, '*')});
  StoredCallerLog log = ReadCallerLog(dir.path + "/CALLER");
  EXPECT_TRUE(log.wellFormed);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1], std::string(62, '*'));

  // Ten characters and CR LF make 12 bytes, not a multiple of 64.
  WriteTextLines(dir.path + "/CALLER", {"short line"});
  EXPECT_FALSE(ReadCallerLog(dir.path + "/CALLER").wellFormed);
}

TEST(BoardWriter, WholeBoardUnderDriveC) {
  TempDir dir;
  BoardPlan plan;
  plan.conferences.resize(3);
  plan.conferences[0].record.name = "MAIN BOARD";
  plan.conferences[0].messages.resize(1);
  plan.conferences[0].messages[0].number = 1;
  plan.conferences[0].messages[0].text = "Hello";
  // An absent conference between two present ones shows that the later one keeps its number, both
  // in messageBases and in the conference file.
  plan.conferences[1].record.absent = true;
  plan.conferences[2].record.name = "PROGRAMMING";
  plan.doorUser.present = true;
  plan.doorUser.selected = {{0, 1}, {2, 3}};
  plan.doorConfig.push_back("YOURSONLY=YES");
  BoardPaths paths = WriteBoard(dir.path, plan);

  EXPECT_EQ(paths.messageBases[0], dir.path + "/PCB/MAIN/MSGS");
  EXPECT_EQ(paths.messageBases[1], "");
  EXPECT_EQ(paths.messageBases[2], dir.path + "/PCB/CONF2/MSGS");
  EXPECT_TRUE(fs::exists(dir.path + "/PCB/MAIN/MSGS.NDX"));
  EXPECT_EQ(paths.conferenceFile, dir.path + "/PCB/CNAMES.@@@");
  // The absent conference still takes up a record of 548 bytes.
  EXPECT_EQ(fs::file_size(paths.conferenceFile), 2u + 3u * 548u);
  std::string conf = ReadFileBytes(paths.conferenceFile);
  // The plan names no base for conference 2, so this checks that the default name also reached its
  // record, the third one.
  EXPECT_EQ(conf.substr(2 + 2 * 548 + 27, 17), std::string("C:\\PCB\\CONF2\\MSGS\0", 17));
  EXPECT_EQ(ReadFileBytes(paths.doorConfig), "PCB=C:\\PCB\\\r\nBBSID=KXTEST\r\nYOURSONLY=YES\r\n");
  // The plan's default areaCount of 10 sets this size, 8 bytes for each area, not the three
  // conferences.
  EXPECT_EQ(fs::file_size(paths.usersSys), 258u + 80u);

  StoredDoorUser user = ReadDoorUser(paths.doorUserFile, "JOHN DOE");
  ASSERT_TRUE(user.found);
  // The default highest conference of 39 gives 251 + 40 bytes.
  EXPECT_EQ(user.recordLength, 291);
  EXPECT_EQ(user.userName, "JOHN DOE                 ");
  EXPECT_EQ(user.optionFlags, 202);
  ASSERT_EQ(user.conferenceMap.size(), 40u);
  EXPECT_EQ(user.conferenceMap[2], 3);
}

TEST(BoardWriter, DayNumbers) {
  EXPECT_EQ(DayNumberOf(1900, 1, 1), 1);
  // 1900 had no leap day: 31 + 28 + 1 = 60.
  EXPECT_EQ(DayNumberOf(1900, 3, 1), 60);
  // The years 1900 to 1999 have 36524 days, 24 of them leap days; 31 + 29 + 1 more reach 1 March
  // 2000, as 2000 was a leap year.
  EXPECT_EQ(DayNumberOf(2000, 3, 1), 36585);
}

}  // namespace
}  // namespace testsupport

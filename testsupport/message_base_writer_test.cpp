// The test board writers against hand-made bytes of the layout tables.
#include "testsupport/message_base_writer.h"

#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"
#include "testsupport/conference_writer.h"
#include "testsupport/file_bytes.h"

namespace testsupport {
namespace {

using platform::testing::TempDir;

// Each number is checked in both directions, so the two conversions cannot drift apart. The first
// three bytes hold the mantissa, low byte first, without its leading 1 bit; the fourth holds the
// exponent plus 128. For 1000 the top mantissa byte 0xFA loses that bit and becomes 0x7A, and 0x8A
// is 128 + 10. Zero is the exception, with four zero bytes.
TEST(MbfOfWhole, WorkedExamples) {
  struct Case {
    int32_t v;
    std::array<uint8_t, 4> b;
  } cases[] = {{0, {0, 0, 0, 0}},
               {1, {0, 0, 0, 0x81}},
               {3, {0, 0, 0x40, 0x82}},
               {1000, {0, 0, 0x7A, 0x8A}},
               {16777216, {0, 0, 0, 0x99}}};
  for (const Case& c : cases) {
    EXPECT_EQ(MbfOfWhole(c.v), c.b) << c.v;
    EXPECT_EQ(WholeOfMbf(c.b.data()), c.v) << c.v;
  }
}

TEST(WriteMessageBase, HeaderIndexWithGapAndKilledMessage) {
  TempDir dir;
  std::string path = dir.path + "/MSGS";
  MessagePlan one;
  one.number = 5;
  one.text = std::string(130, 'x');  // two text blocks
  MessagePlan two;
  two.number = 7;
  two.active = false;
  WrittenBase w = WriteMessageBase(path, 5, {one, two});
  std::string file = ReadFileBytes(path);
  // One block for the base header, three for message 5 (its own header and two of text) and one
  // for message 7, which sets no text: 5 blocks of 128 bytes.
  ASSERT_EQ(file.size(), 5u * 128);
  // Base header: high 7, low 5, active 1.
  EXPECT_EQ(file.substr(0, 12),
            std::string("\x00\x00\x60\x83\x00\x00\x20\x83\x00\x00\x00\x81", 12));
  EXPECT_EQ(w.blocks, (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(uint8_t(file[128 + 9]), 3);          // blockCount of message 5
  EXPECT_EQ(uint8_t(file[4 * 128 + 120]), 226);  // message 7 killed
  // Index: 5 -> block 2, 6 -> 0, 7 -> block 5.
  EXPECT_EQ(ReadFileBytes(path + ".NDX"),
            std::string("\x00\x00\x00\x82\x00\x00\x00\x00\x00\x00\x20\x83", 12));
  // The 130 characters come back as two full blocks, 256 bytes, so the reader does not trim the
  // padding.
  EXPECT_EQ(ReadStoredMessage(path, 2).text.size(), 256u);
}

TEST(WriteConferenceFile, RecordBytes) {
  TempDir dir;
  std::string path = dir.path + "/CNAMES.@@@";
  ConferencePlan main;
  main.name = "MAIN BOARD";
  main.requiredSecurity = -2;
  main.messageBase = "C:\\MSGS\\MAIN";
  ConferencePlan gone;
  gone.absent = true;
  WriteConferenceFile(path, {main, gone}, 600);
  std::string file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), 2u + 2 * 600);
  // 600 is 0x0258, stored low byte first.
  EXPECT_EQ(file.substr(0, 2), std::string("\x58\x02", 2));
  // The length given to std::string keeps the closing zero byte in the comparison; the literal
  // alone would stop before it.
  EXPECT_EQ(file.substr(2, 11), std::string("MAIN BOARD\0", 11));
  EXPECT_EQ(file[2 + 14], 1);
  EXPECT_EQ(file.substr(2 + 20, 2), std::string("\xFE\xFF", 2));
  EXPECT_EQ(file.substr(2 + 27, 13), std::string("C:\\MSGS\\MAIN\0", 13));
  EXPECT_EQ(file.substr(602), std::string(600, '\0'));
}

TEST(WritePcboardDat, KeptLinesAndLength) {
  TempDir dir;
  std::string path = dir.path + "/PCBOARD.DAT";
  PcboardDat plan;
  plan.lineCount = 111;
  WritePcboardDat(path, plan);
  std::string file = ReadFileBytes(path);
  size_t lines = 0, pos = 0;
  while ((pos = file.find("\r\n", pos)) != std::string::npos) {
    ++lines;
    pos += 2;
  }
  EXPECT_EQ(lines, 111u);
  EXPECT_NE(file.find("\r\nC:\\PCB\\CALLER\r\nC:\\PCB\\CNAMES\r\n"), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 7), "37\r\n0\r\n");
}

}  // namespace
}  // namespace testsupport

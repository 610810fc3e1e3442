// The QWK records byte for byte, written by hand from their layout, and the
// small rules of a download: index file names, the transfer estimate, the
// archiver's options.
#include "door/packet/qwk_records.h"

#include <gtest/gtest.h>

#include "door/packet/message_file.h"
#include "door/packet/packet_send.h"
#include "platform/process.h"
#include "platform/test_temp_dir.h"

namespace {

// Compares encoded records with byte strings spelled out by hand, so an encoder and a decoder that
// are wrong in the same way cannot hide each other. The remaining tests run the download's small
// helper functions over tables of inputs chosen around their limits. Only the message file test
// touches the disk, in a temporary directory of its own.
std::string Pad(const std::string& text, size_t width) {
  std::string out = text;
  out.resize(width, ' ');
  return out;
}

TEST(QwkMessageHeader, ConferenceThreeHundredMessageNumberSevenDigits) {
  QwkMessageHeader h;
  h.status = '*';
  h.number = 9999999;
  h.date = "12-22-26";
  h.time = "23:59";
  h.toName = "SOMEBODY WITH A VERY LONG NAME INDEED";  // cut to 25
  h.fromName = "SYSOP";
  h.subject = "RE: TEST";
  h.password = "";
  h.reference = 0;
  h.blockCount = 3;
  h.activeFlag = 225;
  h.conference = 300;
  h.netTag = '*';
  QwkHeaderBytes b = EncodeQwkHeader(h);
  // "\xE1" is the active flag 225, and "\x2C\x01" is 300 with the low byte first (44 + 1 * 256).
  const std::string want = std::string("*") + "9999999" + "12-22-26" + "23:59" +
                           "SOMEBODY WITH A VERY LONG" + Pad("SYSOP", 25) + Pad("RE: TEST", 25) +
                           Pad("", 12) + " 0      " + " 3    " + "\xE1" + "\x2C\x01" + "  " + "*";
  // Guards the hand-written text itself: a miscounted field stops the test here instead of showing
  // up as an encoder error.
  ASSERT_EQ(want.size(), 128u);
  EXPECT_EQ(std::string(b.begin(), b.end()), want);
  QwkMessageHeader back = DecodeQwkHeader(b.data());
  EXPECT_EQ(back.number, 9999999);
  EXPECT_EQ(back.conference, 300);
  EXPECT_EQ(back.blockCount, 3);
  EXPECT_EQ(back.reference, 0);
}

// The fourth byte is the exponent plus 128 and the leading mantissa bit is implied. 6 is 0.75 *
// 2^3, giving 40 83; 130 is 0.5078125 * 2^8, giving 02 88. The strings need their explicit length
// 5 because they begin with zero bytes.
TEST(QwkIndexRecord, BlockAsMbfThenConferenceByte) {
  struct Case {
    int32_t block;
    int conference;
    std::string bytes;
  } cases[] = {{2, 7, std::string("\0\0\0\x82\x07", 5)},
               {6, 255, std::string("\0\0\x40\x83\xFF", 5)},
               {130, 300, std::string("\0\0\x02\x88\xFF", 5)}};
  for (const Case& c : cases) {
    QwkIndexBytes b = EncodeQwkIndexRecord({c.block, QwkConferenceByte(c.conference)});
    EXPECT_EQ(std::string(b.begin(), b.end()), c.bytes) << c.block;
    EXPECT_EQ(DecodeQwkIndexRecord(b.data()).block, c.block);
  }
}

TEST(StartMessageFile, OpeningTextFillsBlockOneAndNeverMore) {
  platform::testing::TempDir dir;
  // One text shorter than the block, one that fills it exactly and one that has to be cut.
  for (size_t length : {3u, 128u, 200u}) {
    QwkPacketFiles files;
    const std::string text(length, 'o');
    StartMessageFile(files, dir.path + "/", text);
    // Closed first, so that everything written is in the file when it is read back.
    files.messages.Close();
    EXPECT_EQ(platform::testing::ReadFile(dir / "MESSAGES.DAT"), Pad(text.substr(0, 128), 128));
    EXPECT_EQ(platform::testing::ReadFile(dir / "PERSONAL.NDX"), "");
  }
}

// 1234 loses its leading digit, so it shares the name 234.NDX with conference 234.
TEST(ConferenceIndexName, ThreeDigitsKeptFromTheRight) {
  EXPECT_EQ(ConferenceIndexName(0), "000.NDX");
  EXPECT_EQ(ConferenceIndexName(7), "007.NDX");
  EXPECT_EQ(ConferenceIndexName(300), "300.NDX");
  EXPECT_EQ(ConferenceIndexName(1234), "234.NDX");
}

// 100k at 2400 is 102400 bytes at 2400 / 11 = 218 a second, so 469 seconds or 78 tenths: "7.8".
// Speeds 0 and 1 count as 30 bytes a second: 1k takes 34 seconds, which rounds to 6 tenths.
TEST(EstimateTransferTime, TenthsOfAMinute) {
  struct Case {
    int64_t kilobytes;
    int32_t speed;
    const char* text;
  } cases[] = {{100, 2400, "7.8"}, {0, 2400, ".0"},       {1, 0, ".6"},
               {1, 1, ".6"},       {5000, 300, "3160.5"}, {100, 57600, ".3"}};
  for (const Case& c : cases)
    EXPECT_EQ(EstimateTransferTime(c.kilobytes, c.speed), c.text) << c.kilobytes << "k " << c.speed;
  // 8 minutes left are not enough for 7.8 and one to spare; 9 are.
  EXPECT_FALSE(EnoughTimeForTransfer(8, "7.8"));
  EXPECT_TRUE(EnoughTimeForTransfer(9, "7.8"));
  // Exactly one minute left is enough for an estimate of zero.
  EXPECT_TRUE(EnoughTimeForTransfer(1, ".0"));
}

// 1199 and 1200 sit on either side of the switch from -ex to -es, and speed 0 takes -es as well.
// "-Ex" and "-e0" show that an existing option in either case suppresses the added one.
TEST(CompressionCommand, PkzipGetsTheOptionBySpeed) {
  // Quoted through the same function as the command, so the test does not depend on the platform's
  // quoting style.
  const std::string tail = " " + platform::QuoteArgument("/w/MY.QWK") + " @" +
                           platform::QuoteArgument("/w/INCLUDE.FLS") + " > KXERR.LOG";
  struct Case {
    const char* zip;
    int32_t speed;
    const char* command;
  } cases[] = {{"PKZIP -A", 300, "PKZIP -A -ex"},     {"PKZIP -A", 1199, "PKZIP -A -ex"},
               {"PKZIP -A", 1200, "PKZIP -A -es"},    {"PKZIP -A", 2400, "PKZIP -A -es"},
               {"PKZIP -A", 0, "PKZIP -A -es"},       {"pkzip -a -Ex", 300, "pkzip -a -Ex"},
               {"PKZIP -A -e0", 300, "PKZIP -A -e0"}, {"ZIP -9", 300, "ZIP -9"}};
  for (const Case& c : cases)
    EXPECT_EQ(CompressionCommand(c.zip, c.speed, "/w/MY.QWK", "/w/INCLUDE.FLS"),
              std::string(c.command) + tail)
        << c.zip << " " << c.speed;
}

}  // namespace

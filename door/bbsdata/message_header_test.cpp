// The message header against bytes laid out by hand.
#include "door/bbsdata/message_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "testsupport/message_base_writer.h"

namespace {

// There is no bounds check, so `at` must leave room for the whole number inside the block.
void PutWhole(MessageHeaderBytes& b, size_t at, int32_t value) {
  const auto mbf = testsupport::MbfOfWhole(value);
  std::memcpy(&b[at], mbf.data(), mbf.size());
}

MessageHeaderBytes HandHeader() {
  MessageHeaderBytes b;
  // Blanks first, so each shorter text copied below is already padded: MARY SMITH fills 10 of its
  // 25 bytes and 15 blanks follow. Byte 57, the reply status, is not set later and stays blank.
  b.fill(' ');
  b[0] = '*';
  PutWhole(b, 1, 1234);
  PutWhole(b, 5, 1000);
  b[9] = 3;
  std::memcpy(&b[10], "12-24-26", 8);
  std::memcpy(&b[18], "09:07", 5);
  std::memcpy(&b[23], "MARY SMITH", 10);
  PutWhole(b, 48, 261225);
  std::memcpy(&b[52], "10:15", 5);
  std::memcpy(&b[58], "JOHN DOE", 8);
  std::memcpy(&b[83], "LUNCH", 5);
  std::memcpy(&b[108], "SECRET", 6);
  b[120] = 226;
  b[121] = 'E';
  // Values other than blanks show that the reserved bytes are carried through and not replaced by
  // the default blanks.
  std::memcpy(&b[122], "\x01\x02\x03\x04\x05\x06", 6);
  return b;
}

TEST(MessageHeader, DecodesEveryFieldAndWritesEveryByteBack) {
  const MessageHeaderBytes bytes = HandHeader();
  const MessageHeader h = DecodeMessageHeader(bytes.data());
  EXPECT_EQ(h.status, '*');
  EXPECT_EQ(h.number, 1234);
  EXPECT_EQ(h.reference, 1000);
  EXPECT_EQ(h.blockCount, 3);
  EXPECT_EQ(Text(h.date), "12-24-26");
  EXPECT_EQ(Text(h.time), "09:07");
  EXPECT_EQ(Text(h.toName), "MARY SMITH               ");
  EXPECT_EQ(h.replyDate, 261225);
  EXPECT_EQ(Text(h.replyTime), "10:15");
  EXPECT_EQ(h.replyStatus, ' ');
  EXPECT_EQ(Text(h.fromName), "JOHN DOE                 ");
  EXPECT_EQ(Text(h.subject), "LUNCH                    ");
  EXPECT_EQ(Text(h.password), "SECRET      ");
  EXPECT_EQ(h.activeFlag, MESSAGE_KILLED);
  EXPECT_EQ(h.echoFlag, 'E');
  EXPECT_EQ(Text(h.reserved), "\x01\x02\x03\x04\x05\x06");
  // Nothing was changed, so the numbers go back from their stored bytes and the whole block must
  // match.
  EXPECT_EQ(EncodeMessageHeader(h), bytes);

  // Changed fields land at their offsets, a short text blank padded, a long
  // one cut.
  MessageHeader changed = h;
  changed.status = '+';
  // 7 differs from the stored 1234, so this number is encoded anew, while the untouched reference
  // keeps its bytes.
  changed.number = 7;
  SetText(changed.replyTime, "8:1");
  // The text has 31 characters and the field 25, so the cut falls right after ITS.
  SetText(changed.subject, "A SUBJECT LONGER THAN ITS FIELD");
  MessageHeaderBytes expected = bytes;
  expected[0] = '+';
  PutWhole(expected, 1, 7);
  std::memcpy(&expected[52], "8:1  ", 5);
  std::memcpy(&expected[83], "A SUBJECT LONGER THAN ITS", 25);
  EXPECT_EQ(EncodeMessageHeader(changed), expected);
}

TEST(MessageHeader, DamagedNumbersGoBackAsTheyCame) {
  MessageHeaderBytes bytes = HandHeader();
  std::memcpy(&bytes[1], "\x00\x00\x40\xFF", 4);  // beyond 32 bits
  std::memcpy(&bytes[5], "\x12\x34\x56\x78", 4);  // a fraction, rounded
  std::memcpy(&bytes[48], "    ", 4);             // blanks: a tiny value
  MessageHeader h = DecodeMessageHeader(bytes.data());
  EXPECT_EQ(h.number, 0);
  EXPECT_EQ(h.replyDate, 0);
  // Both zeros asserted above equal what their stored bytes decode to, so the odd bytes are
  // written back instead of a plain zero.
  EXPECT_EQ(EncodeMessageHeader(h), bytes);
  // A mark writes the reply date; the other numbers stay as stored.
  h.replyDate = 261226;
  // Starts from the damaged block and replaces only bytes 48 to 51, which proves that changing one
  // number does not normalize the other two.
  MessageHeaderBytes marked = bytes;
  PutWhole(marked, 48, 261226);
  EXPECT_EQ(EncodeMessageHeader(h), marked);

  // The fixed seed gives the same 200 blocks on every run, so a failure can be repeated. Random
  // bytes reach number patterns and flag values the hand-made header lacks, and a byte belonging
  // to no field would come back as zero and show up here.
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    for (uint8_t& b : bytes) b = uint8_t(rng());
    EXPECT_EQ(EncodeMessageHeader(DecodeMessageHeader(bytes.data())), bytes);
  }
}

}  // namespace

// The reply header's decimal fields and its mapping to the board's header.
#include "door/replies/reply_header.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/message_base_writer.h"
#include "testsupport/reply_packet_writer.h"
#include "userfile/user_settings.h"

namespace {

namespace ts = testsupport;

// Checks how reply header blocks are read and mapped by building each block from a plan, reading
// it with ReadReplyHeader and comparing the outcome with a table of cases. The mapping tests go
// one step further and compare the encoded bytes of the board's header, so the byte layout is
// checked along with the mapping. The copy into the block has no bound of its own, so the support
// writer must return at most 128 bytes.
QwkReplyBlock Block(const ts::ReplyPlan& plan) {
  std::string bytes = ts::ReplyHeaderBlock(plan);
  QwkReplyBlock block{};
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

// Takes exactly `width` bytes and does not stop at a zero byte, which lets the tests compare
// fields that hold binary zeros.
std::string Field(const MessageHeaderBytes& h, int at, int width) {
  return std::string(reinterpret_cast<const char*>(&h[size_t(at)]), size_t(width));
}

// Also cuts: text longer than `width` loses its end, as resize works both ways.
std::string Pad(const std::string& text, size_t width) {
  std::string s = text;
  s.resize(width, ' ');
  return s;
}

// Each row goes through ReadDecimalField by way of the block. "2.5" gives 2 and "1.6" gives 2,
// since halves go to the even neighbour. 99999 does not fit 16 bits and gives -1 as a conference,
// while 99999999, the largest number eight digits can hold, still fits the 32-bit reference.
TEST(ReadReplyHeader, DecimalFieldsReadAsTheDoorReadsNumbers) {
  struct Case {
    std::string conference, blocks, reference;
    int16_t wantConference, wantBlocks;
    int32_t wantReference;
  } cases[] = {
      {"5", "3", "120", 5, 3, 120},
      {"  12", " 1", " 0", 12, 1, 0},                    // leading blanks
      {"7x9", "2;", "45-6", 7, 2, 45},                   // the first other character ends it
      {"", "", "", 0, 0, 0},                             // no number: 0
      {"1.6", "2.5", "9.4", 2, 2, 9},                    // rounded, halves to even
      {"-3", "-1", "-7", -3, -1, -7},                    // signs are read
      {"99999", "999999", "99999999", -1, 0, 99999999},  // beyond 16 bits: no conference, 0 blocks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conference + "|" + c.blocks + "|" + c.reference);
    ts::ReplyPlan plan;
    // An empty case becomes a field full of blanks, 7 wide here and 6 for the blocks, so the
    // reader finds no digit at all.
    plan.conferenceField = c.conference.empty() ? std::string(7, ' ') : c.conference;
    plan.blocksField = c.blocks.empty() ? std::string(6, ' ') : c.blocks;
    QwkReplyBlock block = Block(plan);
    // The reference field written by hand, blank padded to 8.
    std::string ref = Pad(c.reference, 8);
    // Overwrites bytes 108 to 115 only; the blocks field starts at 116 and stays as the plan wrote
    // it. Text such as "45-6" cannot be given through the plan's numeric reference.
    std::copy(ref.begin(), ref.end(), block.begin() + 108);
    QwkReplyHeader reply = ReadReplyHeader(block);
    EXPECT_EQ(reply.conference, c.wantConference);
    EXPECT_EQ(reply.blocks, c.wantBlocks);
    EXPECT_EQ(reply.reference, c.wantReference);
  }
}

// The rows fill these members by position, inputs first and expected values after them, so a new
// member must be added to every row at the same place.
struct MapCase {
  const char* name;
  bool echoConference = false;
  bool forcePrivate = false;
  int16_t options = 0;
  char status = ' ';
  std::string subject = "HELLO";
  char echoMark = ' ';
  // Expected.
  char wantStatus = ' ';
  std::string wantFrom = "JOHN DOE";
  std::string wantSubject = "HELLO";
  char wantEcho = ' ';
};

// With NET status the echo mark alone decides: "NE:HELLO" marked '*' is echoed and keeps its
// prefix. Without it the prefix counts only in an echo conference, where it is cut off in any mix
// of capitals.
TEST(MapReplyHeader, FieldByField) {
  const int16_t NET = userfile::OPT_NET_STATUS;
  MapCase cases[] = {
      {"plain reply", false, false, 0, ' ', "HELLO", ' ', ' ', "JOHN DOE", "HELLO", ' '},
      {"private status kept", false, false, 0, '*', "HELLO", ' ', '*', "JOHN DOE", "HELLO", ' '},
      {"forcePrivate", false, true, 0, ' ', "HELLO", ' ', '*', "JOHN DOE", "HELLO", ' '},
      {"echo conference", true, false, 0, ' ', "HELLO", ' ', ' ', "JOHN DOE", "HELLO", 'E'},
      {"NE: in small letters", true, false, 0, ' ', "ne:No echo", ' ', ' ', "JOHN DOE", "No echo",
       ' '},
      {"Ne: mixed", true, false, 0, ' ', "Ne:X", ' ', ' ', "JOHN DOE", "X", ' '},
      {"NE: outside echo", false, false, 0, ' ', "NE:KEEP", ' ', ' ', "JOHN DOE", "NE:KEEP", ' '},
      {"NET from field", false, false, NET, ' ', "HELLO", ' ', ' ', "SOMEONE ELSE", "HELLO", ' '},
      {"NET echo mark", true, false, NET, ' ', "NE:HELLO", '*', ' ', "SOMEONE ELSE", "NE:HELLO",
       'E'},
      {"NET no mark", true, false, NET, ' ', "HELLO", ' ', ' ', "SOMEONE ELSE", "HELLO", ' '},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    ts::ReplyPlan plan;
    plan.status = c.status;
    plan.conference = 3;
    plan.toName = "MARY SMITH";
    // Differs from the caller's name, so the from field shows which of the two sources was used.
    plan.fromName = "SOMEONE ELSE";
    plan.subject = c.subject;
    plan.password = "SECRET";
    plan.reference = 1000;
    plan.text = std::string(200, 'x');  // 2 text blocks
    plan.activeFlag = 225;
    plan.echoMark = c.echoMark;
    QwkReplyHeader reply = ReadReplyHeader(Block(plan));

    CurrentConference conference;
    conference.echoMail = c.echoConference;
    conference.forcePrivate = c.forcePrivate;
    // The mapping keeps a pointer to `conference`, which must outlive it. The date loses its
    // century, "03-05-" plus "93", and the time is cut after the minutes, not rounded: 14:07:59
    // stays 14:07.
    ReplyMapping mapping{&conference, c.options, Pad("JOHN DOE", 25), "03-05-1993", "14:07:59"};
    const MessageHeaderBytes h = EncodeMessageHeader(MapReplyHeader(reply, mapping));

    EXPECT_EQ(char(h[ts::MH_STATUS]), c.wantStatus);
    // The number stays 0 here because the writer assigns it when posting.
    EXPECT_EQ(ts::WholeOfMbf(&h[ts::MH_NUMBER]), 0);
    EXPECT_EQ(ts::WholeOfMbf(&h[ts::MH_REFERENCE]), 1000);
    // 200 characters need two text blocks, and the header block makes three.
    EXPECT_EQ(h[ts::MH_BLOCKS], 3);
    EXPECT_EQ(Field(h, ts::MH_DATE, 8), "03-05-93");
    EXPECT_EQ(Field(h, ts::MH_TIME, 5), "14:07");
    EXPECT_EQ(Field(h, ts::MH_TO, 25), Pad("MARY SMITH", 25));
    EXPECT_EQ(Field(h, ts::MH_REPLY_DATE, 4), std::string(4, '\0'));
    EXPECT_EQ(Field(h, ts::MH_REPLY_TIME, 5), std::string(4, '\0') + " ");
    EXPECT_EQ(char(h[ts::MH_REPLY_STATUS]), ' ');
    EXPECT_EQ(Field(h, ts::MH_FROM, 25), Pad(c.wantFrom, 25));
    EXPECT_EQ(Field(h, ts::MH_SUBJECT, 25), Pad(c.wantSubject, 25));
    EXPECT_EQ(Field(h, ts::MH_PASSWORD, 12), Pad("SECRET", 12));
    EXPECT_EQ(h[ts::MH_ACTIVE], 225);
    EXPECT_EQ(char(h[ts::MH_ECHO]), c.wantEcho);
    EXPECT_EQ(Field(h, ts::MH_RESERVED, 6), std::string(6, ' '));
  }
}

// A header without text is the lowest count the mapping's clamp lets through, so 1 must come out
// unchanged.
TEST(MapReplyHeader, OneBlockReplyHasBlockCountOne) {
  ts::ReplyPlan plan;
  plan.blocksField = "1";
  CurrentConference conference;
  ReplyMapping mapping{&conference, 0, Pad("JOHN DOE", 25), "12-24-2026", "10:00:00"};
  const MessageHeaderBytes h =
      EncodeMessageHeader(MapReplyHeader(ReadReplyHeader(Block(plan)), mapping));
  EXPECT_EQ(h[ts::MH_BLOCKS], 1);
  EXPECT_EQ(Field(h, ts::MH_DATE, 8), "12-24-26");
}

}  // namespace

/*
 * Checks the fixed-part codec, the conference list parser and the upload slot counter against
 * literal offsets and values. A hand-built record is decoded, compared field by field and encoded
 * again, so an error in an offset shared by both directions still shows up. The list tests run
 * text through the parser on small maps and compare the whole map, which also catches changes to
 * unlisted conferences. The slot test fills the table in order, then tries one conference too
 * many.
 */
#include "userfile/user_settings.h"

#include <gtest/gtest.h>

#include "userfile/user_file_fixture.h"

using namespace userfile;
using userfile_fixture::Bytes;
using userfile_fixture::Put16;

namespace {

// A fixed part with a distinct value in every field, placed by hand.
Bytes SampleFixedPart() {
  Bytes b(251, 0);
  Put16(b, 0, 7);
  Put16(b, 2, 9);
  Put16(b, 4, 11);
  Put16(b, 6, 5);
  // Must be exactly 25 characters, blanks included, because the loop below copies that many.
  const std::string name = "JOHN DOE                 ";
  for (size_t i = 0; i < 25; ++i) b[8 + i] = uint8_t(name[i]);
  b[33] = 'Z';
  // Date and time are adjacent fields of 8 and 5 bytes, so one 13-byte copy fills bytes 34 to 46.
  const std::string dateTime = "12-22-2614:05";
  for (size_t i = 0; i < 13; ++i) b[34 + i] = uint8_t(dateTime[i]);
  Put16(b, 47, 3);
  Put16(b, 49, 42);
  Put16(b, 51, 17);
  // 202 is 2 + 8 + 64 + 128, the four option bits the decode test expects.
  Put16(b, 53, 202);
  Put16(b, 55, 1);
  Put16(b, 57, 12);            // uploadCounts[0]
  // Setting the first and last slots checks both the base offset and the two-byte step.
  Put16(b, 57 + 2 * 39, 4);    // uploadCounts[39]
  Put16(b, 137, 6);            // uploadConferences[0]
  Put16(b, 137 + 2 * 39, -1);  // uploadConferences[39]
  Put16(b, 217, 500);
  Put16(b, 219, 2);
  Put16(b, 221, 3);           // exclusionEntries[0]
  Put16(b, 221 + 2 * 9, -4);  // exclusionEntries[9]
  // The bar lands on byte 250, the last of the fixed part, so a field cut one byte short is
  // noticed.
  const std::string reserved = "         |";
  for (size_t i = 0; i < 10; ++i) b[241 + i] = uint8_t(reserved[i]);
  return b;
}

TEST(UserSettingsRecord, DecodesEveryFieldAtItsOffsetAndEncodesTheSameBytes) {
  const Bytes bytes = SampleFixedPart();
  UserSettings s = DecodeUserSettings(bytes.data());
  EXPECT_EQ(s.parentRecord, 7);
  EXPECT_EQ(s.afterLink, 9);
  EXPECT_EQ(s.beforeLink, 11);
  EXPECT_EQ(s.ownRecord, 5);
  EXPECT_EQ(s.userName, "JOHN DOE                 ");
  EXPECT_EQ(s.protocolLetter, 'Z');
  EXPECT_EQ(s.lastDate, "12-22-26");
  EXPECT_EQ(s.lastTime, "14:05");
  EXPECT_EQ(s.packetsUploaded, 3);
  EXPECT_EQ(s.messagesUploaded, 42);
  EXPECT_EQ(s.packetsDownloaded, 17);
  EXPECT_EQ(s.optionFlags, OPT_NEWS | OPT_OWN_MESSAGES | OPT_WELCOME | OPT_GOODBYE);
  EXPECT_EQ(s.optionFlags2, OPT2_PERSONAL_INDEX);
  EXPECT_EQ(s.uploadCounts[0], 12);
  EXPECT_EQ(s.uploadCounts[39], 4);
  EXPECT_EQ(s.uploadConferences[0], 6);
  EXPECT_EQ(s.uploadConferences[39], -1);
  EXPECT_EQ(s.maxPacketK, 500);
  EXPECT_EQ(s.exclusionCount, 2);
  EXPECT_EQ(s.exclusionEntries[0], 3);
  EXPECT_EQ(s.exclusionEntries[9], -4);
  EXPECT_EQ(s.reserved, "         |");

  // The 0xAA fill exposes any byte the encoder leaves unwritten.
  Bytes again(251, 0xAA);
  EncodeUserSettings(s, again.data());
  EXPECT_EQ(again, bytes);
}

TEST(UserSettingsRecord, NegativeExclusionCountReadsAsNone) {
  Bytes bytes = SampleFixedPart();
  Put16(bytes, 219, -3);
  EXPECT_EQ(DecodeUserSettings(bytes.data()).exclusionCount, 0);
}

TEST(UserSettingsRecord, ShortTextFieldsArePaddedWithBlanks) {
  UserSettings s;
  s.userName = "AL";
  s.lastDate = "";
  // Zero-filled, so the blanks expected below can only come from the encoder.
  Bytes bytes(251, 0);
  EncodeUserSettings(s, bytes.data());
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 33), "AL" + std::string(23, ' '));
  EXPECT_EQ(std::string(bytes.begin() + 34, bytes.begin() + 42), std::string(8, ' '));
}

// A byte named in before but missing from after is expected to end up zero.
struct ListCase {
  const char* name;
  std::string list;
  ListOperation operation;
  std::vector<std::pair<int, uint8_t>> before;  // bytes set before
  std::vector<std::pair<int, uint8_t>> after;   // every non-zero byte after
};

TEST(ApplyConferenceList, ChangesOnlyListedBytesBelowTheHighestConference) {
  // The map has 40 bytes and highestConference is 39, so in the first case 39 fits the map but is
  // refused because 39 + 1 exceeds 39. In the drop case, byte 9 is unlisted and keeps its 5.
  const std::vector<ListCase> cases = {
      {"highest number out of reach", "38,39,", LIST_SELECT, {}, {{38, 1}}},
      {"select keeps mode bits",
       "0,1,2,3,4,",
       LIST_SELECT,
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}},
       {{0, 1}, {1, 1}, {2, 3}, {3, 3}, {4, 5}}},
      {"drop clears every mode",
       "1,3,5,7,",
       LIST_DROP,
       {{1, 1}, {3, 3}, {5, 5}, {7, 2}, {9, 5}},
       {{9, 5}}},
      {"any non-digit ends a run", "#1 2-3A", LIST_SELECT, {}, {{1, 1}, {2, 1}, {3, 1}}},
      {"run at the very end ignored", "4,6", LIST_SELECT, {}, {{4, 1}}},
      {"empty list", "", LIST_SELECT, {{2, 4}}, {{2, 4}}},
      {"huge number skipped", "99999999999999999999,7,", LIST_SELECT, {}, {{7, 1}}},
      {"leading zeros", "007,", LIST_SELECT, {}, {{7, 1}}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> map(40, 0);
    for (auto [at, v] : c.before) map[size_t(at)] = v;
    ApplyConferenceList(c.list, map, 39, c.operation);
    std::vector<uint8_t> expected(40, 0);
    for (auto [at, v] : c.after) expected[size_t(at)] = v;
    EXPECT_EQ(map, expected);
  }
}

TEST(ApplyConferenceList, NeverWritesPastTheMap) {
  std::vector<uint8_t> map(3, 0);
  // Both 3 and 30 pass the highestConference test here, so only the map size stops them; 2 is the
  // last valid index.
  ApplyConferenceList("1,2,3,30,", map, 39, LIST_SELECT);
  EXPECT_EQ(map, (std::vector<uint8_t>{0, 1, 1}));
}

TEST(CountUpload, CountsPerConferenceInSlotOrderAndNotPastFortySlots) {
  UserSettings s;
  // Default slots hold 0, which reads as conference 0, so they must be set to -1 to be free.
  s.uploadConferences.fill(-1);
  CountUpload(s, 7);
  CountUpload(s, 3);
  CountUpload(s, 7);
  EXPECT_EQ(s.uploadConferences[0], 7);
  EXPECT_EQ(s.uploadCounts[0], 2);
  EXPECT_EQ(s.uploadConferences[1], 3);
  EXPECT_EQ(s.uploadCounts[1], 1);
  EXPECT_EQ(s.uploadConferences[2], -1);

  // These 38 conferences take slots 2 to 39, which puts 137 in the last one.
  for (int conference = 100; conference < 138; ++conference) CountUpload(s, int16_t(conference));
  ASSERT_EQ(s.uploadConferences[39], 137);
  UserSettings full = s;
  CountUpload(s, 500);  // the 41st distinct conference
  EXPECT_EQ(s.uploadConferences, full.uploadConferences);
  EXPECT_EQ(s.uploadCounts, full.uploadCounts);
  CountUpload(s, 137);  // a counted one still counts
  EXPECT_EQ(s.uploadCounts[39], 2);
}

}  // namespace

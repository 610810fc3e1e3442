// The USERS.SYS header and user record against bytes laid out by hand.
#include "boardfiles/users_sys.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A record with every named field set, text after the NULs of the text
// fields and bytes in the gaps between the named fields.
UsersSysRecordBytes HandRecord() {
  UsersSysRecordBytes b;
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(0xA0 + i % 16);
  std::memcpy(&b[0], "JOHN DOE\0junk", 13);
  std::memcpy(&b[26], "SPRINGFIELD\0", 12);
  std::memcpy(&b[64], "555-0100\0", 9);
  std::memcpy(&b[78], "555-0199\0", 9);
  b[92] = 0x34, b[93] = 0x12;                                  // last date on 0x1234
  std::memcpy(&b[94], "09:07 ", 6);                            // last time on
  b[105] = 0xFE, b[106] = 0xFF;                                // security -2
  b[107] = 0x10, b[108] = 0x00;                                // times on 16
  b[109] = 24;                                                 // page length
  b[110] = 0x03, b[111] = 0x00;                                // uploads 3
  b[114] = 0x00, b[115] = 0x00, b[116] = 0x01, b[117] = 0x80;  // bytes down -2147418112
  b[180] = 0xFF, b[181] = 0x7F;                                // minutes today 32767
  b[182] = 0x01, b[183] = 0x80;                                // expiry 0x8001
  return b;
}

TEST(UsersSysRecord, DecodesTheNamedFieldsAndWritesEveryByteBack) {
  const UsersSysRecordBytes bytes = HandRecord();
  const UsersSysRecord r = DecodeUsersSysRecord(bytes.data());
  EXPECT_EQ(FieldText(r.name), "JOHN DOE");
  EXPECT_EQ(r.name.size(), 26u);
  EXPECT_EQ(FieldText(r.city), "SPRINGFIELD");
  EXPECT_EQ(FieldText(r.dataPhone), "555-0100");
  EXPECT_EQ(FieldText(r.voicePhone), "555-0199");
  EXPECT_EQ(r.lastDateOn, 0x1234);
  EXPECT_EQ(r.lastTimeOn, "09:07 ");
  EXPECT_EQ(r.security, -2);
  EXPECT_EQ(r.timesOn, 16);
  EXPECT_EQ(r.pageLength, 24);
  EXPECT_EQ(r.uploadCount, 3);
  EXPECT_EQ(r.downloadBytes, int32_t(0x80010000u));
  EXPECT_EQ(r.minutesToday, 32767);
  EXPECT_EQ(r.expiryDate, 0x8001);
  EXPECT_EQ(EncodeUsersSysRecord(r), bytes);

  // Changed fields land at their offsets, a short time blank padded; the
  // bytes between the fields stay.
  UsersSysRecord changed = r;
  changed.lastTimeOn = "10:5";
  changed.minutesToday = -1;
  changed.uploadCount = 0x0102;
  UsersSysRecordBytes expected = bytes;
  std::memcpy(&expected[94], "10:5  ", 6);
  expected[180] = 0xFF, expected[181] = 0xFF;
  expected[110] = 0x02, expected[111] = 0x01;
  EXPECT_EQ(EncodeUsersSysRecord(changed), expected);
}

TEST(UsersSysHeader, AreaCountAndUpdatedFlagAmongTheStoredBytes) {
  UsersSysHeaderBytes bytes;
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
  bytes[8] = 0xF7, bytes[9] = 0x01;  // 503 areas
  UsersSysHeader h = DecodeUsersSysHeader(bytes.data());
  EXPECT_EQ(h.areaCount, 503);
  EXPECT_EQ(h.updatedFlag, 39);
  h.updatedFlag = 1;
  bytes[39] = 1;
  EXPECT_EQ(EncodeUsersSysHeader(h), bytes);
}

}  // namespace

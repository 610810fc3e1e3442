// MbfSingle both ways and day numbers, against worked examples.
#include "boardfiles/mbf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "boardfiles/day_number.h"
#include "platform/errors.h"

namespace {

// The last byte is the exponent, 0x81 for 2^0, and the top bit of the third byte is the sign. The
// leading 1 of the mantissa is not stored: 3 is 1.5 * 2, so 0x82 with 0x40. 16777215 fills all 24
// mantissa bits.
TEST(Mbf, WholeNumbersBothWays) {
  struct Case {
    int32_t value;
    MbfBytes bytes;
  } cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}},        {1, {0x00, 0x00, 0x00, 0x81}},
      {3, {0x00, 0x00, 0x40, 0x82}},        {1000, {0x00, 0x00, 0x7A, 0x8A}},
      {-1, {0x00, 0x00, 0x80, 0x81}},       {21, {0x00, 0x00, 0x28, 0x85}},
      {930105, {0x90, 0x13, 0x63, 0x94}},   {16777215, {0xFF, 0xFF, 0x7F, 0x98}},
      {16777216, {0x00, 0x00, 0x00, 0x99}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LongToMbf(c.value), c.bytes) << c.value;
    EXPECT_EQ(MbfToLong(c.bytes.data()), c.value) << c.value;
  }
}

TEST(Mbf, ExponentZeroIsZeroWhateverTheMantissa) {
  uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(MbfToLong(b), 0);
}

// 2.75 rules out truncation, which would give 2, and -2.25 rules out rounding down, which would
// give -3.
TEST(Mbf, FractionsRoundToNearest) {
  EXPECT_EQ(MbfToLong(SingleToMbf(2.75f).data()), 3);
  EXPECT_EQ(MbfToLong(SingleToMbf(-2.25f).data()), -2);
  EXPECT_FLOAT_EQ(MbfToSingle(SingleToMbf(0.1f).data()), 0.1f);
}

TEST(Mbf, OverflowIsAnErrorNotAWrongNumber) {
  // True only for a DosError carrying the overflow number; another DosError gives false, and an
  // exception of another type fails the test.
  auto overflows = [](auto f) {
    try {
      f();
    } catch (const platform::DosError& e) {
      return e.number == platform::ERR_OVERFLOW;
    }
    return false;
  };
  // 2^127 would need exponent byte 129 + 127 = 256, one more than a byte holds; 2^126 below takes
  // 255 and still fits.
  EXPECT_TRUE(overflows([] { SingleToMbf(std::ldexp(1.0f, 127)); }));
  EXPECT_TRUE(overflows([] { SingleToMbf(std::numeric_limits<float>::infinity()); }));
  EXPECT_NO_THROW(SingleToMbf(std::ldexp(1.0f, 126)));
  // 2^40 stored in a file cannot be a 32-bit number.
  uint8_t big[4] = {0, 0, 0, 129 + 40};
  EXPECT_TRUE(overflows([&] { MbfToLong(big); }));
  int32_t v = 7;
  // v starts at 7 to show that a failed conversion leaves the caller's value alone.
  EXPECT_FALSE(TryMbfToLong(big, v));
  EXPECT_EQ(v, 7);
  // Denormals become four zero bytes.
  EXPECT_EQ(SingleToMbf(std::numeric_limits<float>::denorm_min()), (MbfBytes{0, 0, 0, 0}));
}

// The dates straddle the leap day rule and the signed 16-bit limit: 1 March is 59 days after 1
// January in 1900 but 60 days after it in 2000.
TEST(DayNumber, DatesToDayNumbers) {
  struct Case {
    const char* date;
    unsigned day;
  } cases[] = {
      {"01-01-1900", 1},     {"03-01-1900", 60},    {"03-01-2000", 36585}, {"09-17-1989", 32767},
      {"09-18-1989", 32768}, {"01-01-2000", 36525}, {"03-05-1993", 34032}, {"12-31-2026", 46386},
  };
  for (const Case& c : cases) EXPECT_EQ(DateToDayNumber(c.date), c.day) << c.date;
}

TEST(DayNumber, DayNumbersToText) {
  EXPECT_EQ(DayNumberToText(DateToDayNumber("03-05-1993")), "3-5-1993");
  EXPECT_EQ(DayNumberToText(DateToDayNumber("01-01-2000")), "1-1-2000");
  // The leap day itself: day 45350 leaves 59, raised to 60, and 60 is not above the 60 days before
  // March, so it stays in February.
  EXPECT_EQ(DayNumberToText(DateToDayNumber("02-29-2024")), "2-29-2024");
  EXPECT_EQ(DayNumberToText(DateToDayNumber("12-31-1999")), "12-31-1999");
  // 32768 and above are unsigned: 18 September 1989, not a negative day.
  EXPECT_EQ(DayNumberToText(32768), "9-18-1989");
  EXPECT_EQ(DayNumberToText(46386), "12-31-2026");
}

TEST(CenturyWindow, YearsAndDateOrder) {
  EXPECT_EQ(FullYearOf(80), 1980);
  EXPECT_EQ(FullYearOf(99), 1999);
  EXPECT_EQ(FullYearOf(0), 2000);
  EXPECT_EQ(FullYearOf(79), 2079);
  // As bare two-digit years 99 would sort after 00; the window makes the keys 19991231 and
  // 20000101.
  EXPECT_LT(DateKeyOfShortDate("12-31-99"), DateKeyOfShortDate("01-01-00"));
  EXPECT_LT(DateKeyOfShortDate("06-15-98"), DateKeyOfShortDate("06-16-98"));
  EXPECT_GT(DateKeyOfShortDate("01-01-26"), DateKeyOfShortDate("12-31-98"));
  EXPECT_EQ(DateKeyOfShortDate("03-05-93"), DateKeyOfShortDate("03-05-93"));
  EXPECT_LT(DateKeyOfYymmdd("991231"), DateKeyOfYymmdd("000101"));
  EXPECT_GT(DateKeyOfYymmdd("260101"), DateKeyOfYymmdd("980101"));
}

TEST(CenturyWindow, DateChecks) {
  // 02-29-26 passes because the day is checked against 31 in every month, whatever the year.
  for (const char* good : {"01-01-80", "01-01-79", "12-31-00", "02-29-26", "01-31-99"})
    EXPECT_TRUE(IsValidShortDate(good)) << good;
  for (const char* bad :
       {"13-01-93", "01-32-93", "00-10-93", "01-00-93", "1A-01-93", "01-01-9", "", "01-0X-93"})
    EXPECT_FALSE(IsValidShortDate(bad)) << bad;
}

}  // namespace

/*
 * Counts a year as 36525 hundredths of a day, so integer division alone places the leap days when
 * dates become day numbers and back. Both directions share the month tables; the sort keys pad or
 * keep damaged fields, so they stay eight characters long.
 */
#include "boardfiles/day_number.h"

#include <array>

namespace {

// Days gone before each month, indexed by month - 1.
constexpr std::array<int, 12> COMMON_YEAR = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr std::array<int, 12> LEAP_YEAR = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal value of the digits of a field; a field holding anything else
// (or cut short) gives -1.
int FieldValue(std::string_view text, size_t at, size_t width) {
  if (at + width > text.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (!IsDigit(text[i])) return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

std::string Field(std::string_view text, size_t at, size_t width) {
  if (at >= text.size()) return std::string(width, ' ');
  std::string f(text.substr(at, width));
  f.resize(width, ' ');
  return f;
}

// YYYY from a two-character year field.
std::string FullYearText(const std::string& yy) {
  int v = FieldValue(yy, 0, 2);
  // The "00" prefix sorts a damaged year ahead of the window's 1980 to 2079.
  if (v < 0) return "00" + yy;
  return std::to_string(FullYearOf(v));
}

}  // namespace

DayNumber DateToDayNumber(std::string_view date) {
  int y = date.size() >= 4 ? FieldValue(date, date.size() - 4, 4) : -1;
  int m = FieldValue(date, 0, 2);
  int d = FieldValue(date, 3, 2);
  if (y < 0) y = 0;
  if (d < 0) d = 0;
  int before = (m >= 1 && m <= 12) ? COMMON_YEAR[size_t(m - 1)] : 0;
  int32_t v = int32_t(y) * 36525;
  // Every fourth year makes v a multiple of 100 with its leap day already counted. In January and
  // February that day is still to come, so v drops just below: 01-01-2000 gives 36524 + 0 + 1 =
  // 36525.
  if (v % 100 == 0 && (m == 1 || m == 2)) v -= 1;
  v = (v - 69397500) / 100;  // C++ division truncates toward zero
  return DayNumber(uint32_t(before + d + v));
}

std::string DayNumberToText(DayNumber day) {
  uint32_t n = day;
  uint32_t k = (n * 100) / 36525;
  uint32_t s = k * 36525;
  uint32_t dayOfYear = n - s / 100;
  const std::array<int, 12>* table = &COMMON_YEAR;
  // Puts back the day taken off above: 36525 gives k = 100 and a remainder of 0, which becomes day
  // 1 of 2000.
  if (s % 100 == 0) {
    dayOfYear += 1;
    table = &LEAP_YEAR;
  }
  int month = 1;
  // Strictly less, so day 31 stays in January.
  for (int i = 0; i < 12; ++i)
    if (uint32_t((*table)[size_t(i)]) < dayOfYear) month = i + 1;
  uint32_t dayOfMonth = dayOfYear - uint32_t((*table)[size_t(month - 1)]);
  return std::to_string(month) + "-" + std::to_string(dayOfMonth) + "-" + std::to_string(1900 + k);
}

int FullYearOf(int twoDigitYear) {
  return twoDigitYear >= 80 ? 1900 + twoDigitYear : 2000 + twoDigitYear;
}

bool IsValidShortDate(std::string_view date) {
  if (date.size() < 8) return false;
  int m = FieldValue(date, 0, 2);
  int d = FieldValue(date, 3, 2);
  int y = FieldValue(date, date.size() - 2, 2);  // the last two characters
  return y >= 0 && m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

std::string DateKeyOfShortDate(std::string_view date) {
  size_t yearAt = date.size() >= 8 ? date.size() - 2 : 6;  // the last two characters
  return FullYearText(Field(date, yearAt, 2)) + Field(date, 0, 2) + Field(date, 3, 2);
}

std::string DateKeyOfYymmdd(std::string_view yymmdd) {
  return FullYearText(Field(yymmdd, 0, 2)) + Field(yymmdd, 2, 2) + Field(yymmdd, 4, 2);
}

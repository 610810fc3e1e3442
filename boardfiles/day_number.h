// Dates of the board's files: day numbers (1 January 1900 is day 1, held as
// unsigned 16 bits) and the century window for two-digit years.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using DayNumber = uint16_t;

// "MM-DD-YYYY" (the system date) to its day number, kept to 16 bits.
DayNumber DateToDayNumber(std::string_view mmddyyyy);
// Day number to "M-D-YYYY" (month and day without leading zeros).
std::string DayNumberToText(DayNumber n);

// Century window of two-digit years: 80 to 99 are 1980 to 1999, 00 to 79
// are 2000 to 2079.
int FullYearOf(int twoDigitYear);

// True when the text is MM-DD-YY (the year its last two characters) with digits, a month 01 to 12
// and a day 01 to 31 (any two-digit year).
bool IsValidShortDate(std::string_view mmddyy);

// Sort key YYYYMMDD of a date MM-DD-YY, or of a YYMMDD text, through the
// century window. Keys compare as text in date order. A field that is not
// two digits is kept as it stands, so damaged dates still give a key.
std::string DateKeyOfShortDate(std::string_view mmddyy);
std::string DateKeyOfYymmdd(std::string_view yymmdd);

// The tests' clock: see fake_clock.h.
#include "testsupport/fake_clock.h"

#include <cmath>
#include <cstdio>

namespace testsupport {

namespace {

// Century years need division by 400: 2000 is a leap year, 2100 is not.
bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int month, int year) {
  static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return DAYS[(month - 1) % 12];
}

}  // namespace

FakeClock::FakeClock(int month, int day, int year, double seconds) {
  Set(month, day, year, seconds);
}

std::string FakeClock::Date() {
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", month_, day_, year_);
  return text;
}

std::string FakeClock::Time() {
  // Fractions are cut, not rounded: 3661.5 shows as 01:01:01.
  int whole = int(seconds_);
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

double FakeClock::SecondsSinceMidnight() {
  return seconds_;
}

void FakeClock::Sleep(double seconds) {
  // Written as a negation so that NaN is refused too.
  if (!(seconds > 0)) return;
  if (onSleep) onSleep(seconds);
  slept += seconds;
  Advance(seconds);
}

int FakeClock::WaitReadable(const std::vector<int>& fds, double seconds) {
  int r = platform::ReadyNow(fds);
  if (r >= 0) return r;
  if (onIdle) {
    onIdle();
    // Polls again because the hook may just have written input; that input is then returned
    // without any time passing.
    r = platform::ReadyNow(fds);
    if (r >= 0) return r;
  }
  Sleep(seconds);
  return -1;
}

void FakeClock::Advance(double seconds) {
  // Infinity must be kept out: the loop below would never bring it under one day.
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  seconds_ += seconds;
  // Exactly 86400 already counts as the next day's 00:00:00, so Time never shows 24:00:00.
  while (seconds_ >= 86400.0) {
    seconds_ -= 86400.0;
    if (++day_ > DaysInMonth(month_, year_)) {
      day_ = 1;
      if (++month_ > 12) {
        month_ = 1;
        ++year_;
      }
    }
  }
}

void FakeClock::Set(int month, int day, int year, double seconds) {
  month_ = (month >= 1 && month <= 12) ? month : 1;
  year_ = year;
  // Needs month_ and year_ set first; February 30 falls back to day 1.
  day_ = (day >= 1 && day <= DaysInMonth(month_, year_)) ? day : 1;
  seconds_ = 0;
  // Going through Advance carries long values over: 90000 seconds gives 01:00:00 on the next day.
  Advance(seconds > 0 ? seconds : 0);
}

}  // namespace testsupport

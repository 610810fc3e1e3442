// The tests' clock: calendar, sleeps and the idle hook of its waits.
#include "testsupport/fake_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/temp_dir.h"

namespace testsupport {
namespace {

TEST(FakeClockTest, AdvancingRollsTheCalendar) {
  struct Case {
    int month, day, year;
    double seconds, advance;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {12, 31, 2026, 86390, 20, "01-01-2027", "00:00:10"},
      {2, 28, 2028, 86399, 1, "02-29-2028", "00:00:00"},  // leap year
      {2, 28, 2027, 86000, 400, "03-01-2027", "00:00:00"},
      {2, 28, 2100, 86000, 400, "03-01-2100", "00:00:00"},  // no leap day
      {4, 30, 2026, 0, 3 * 86400.0 + 3661.5, "05-03-2026", "01:01:01"},
      {7, 4, 2026, 45296, 0, "07-04-2026", "12:34:56"},
  };
  for (const auto& c : cases) {
    FakeClock clock(c.month, c.day, c.year, c.seconds);
    clock.Advance(c.advance);
    EXPECT_EQ(clock.Date(), c.date);
    EXPECT_EQ(clock.Time(), c.time);
  }
  FakeClock clock(1, 1, 2026, 100);
  clock.Sleep(2.5);
  EXPECT_DOUBLE_EQ(clock.SecondsSinceMidnight(), 102.5);
  EXPECT_DOUBLE_EQ(clock.slept, 2.5);
}

TEST(FakeClockTest, WaitReadableUsesIdleHookThenAdvances) {
  FakeClock clock(1, 1, 2026, 0);
  Pipe a, b;
  // Nothing ready and no hook: the whole wait passes.
  EXPECT_EQ(clock.WaitReadable({a.fd[0], b.fd[0]}, 180), -1);
  EXPECT_DOUBLE_EQ(clock.SecondsSinceMidnight(), 180);

  // The hook's input is seen before any time passes.
  int calls = 0;
  clock.onIdle = [&] {
    ++calls;
    ASSERT_EQ(write(b.fd[1], "k", 1), 1);
  };
  EXPECT_EQ(clock.WaitReadable({-1, a.fd[0], b.fd[0]}, 60), 2);
  EXPECT_EQ(calls, 1);
  EXPECT_DOUBLE_EQ(clock.SecondsSinceMidnight(), 180);

  // Already readable: no hook, no time.
  EXPECT_EQ(clock.WaitReadable({a.fd[0], b.fd[0]}, 60), 1);
  EXPECT_EQ(calls, 1);

  // A hook that brings nothing: time passes by the whole wait.
  char c;
  ASSERT_EQ(read(b.fd[0], &c, 1), 1);
  clock.onIdle = [&] { ++calls; };
  EXPECT_EQ(clock.WaitReadable({a.fd[0], b.fd[0]}, 30), -1);
  EXPECT_EQ(calls, 2);
  EXPECT_DOUBLE_EQ(clock.SecondsSinceMidnight(), 210);
}

}  // namespace
}  // namespace testsupport

/*
 * Checks the host clock's text layout and day range, then its waits on real pipes, both idle and
 * hung up.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/temp_dir.h"

namespace platform {
namespace {

using testsupport::Pipe;

TEST(RealClockTest, FormatsAndReadiness) {
  RealClock clock;
  std::string date = clock.Date(), time = clock.Time();
  ASSERT_EQ(date.size(), 10u);
  EXPECT_EQ(date[2], '-');
  EXPECT_EQ(date[5], '-');
  ASSERT_EQ(time.size(), 8u);
  EXPECT_EQ(time[2], ':');
  double s = clock.SecondsSinceMidnight();
  EXPECT_GE(s, 0);
  // A leap second, 23:59:60, can carry the value past 86400.
  EXPECT_LT(s, 86401);

  Pipe idle, hungUp;
  hungUp.CloseWriter();  // a hang-up counts as ready, so it is noticed
  // The answer is the position in the caller's list, with the skipped -1 counted.
  EXPECT_EQ(clock.WaitReadable({-1, idle.fd[0], hungUp.fd[0]}, 10), 2);
  ASSERT_EQ(write(idle.fd[1], "x", 1), 1);
  EXPECT_EQ(clock.WaitReadable({idle.fd[0]}, 10), 0);
  EXPECT_EQ(clock.WaitReadable({}, 0), -1);
}

}  // namespace
}  // namespace platform

// The host's clock and the program's clock.
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>

namespace platform {

namespace {

// The calendar fields and the fraction come from one clock reading, so they belong to the same
// second.
struct tm LocalNow(double* fraction = nullptr) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm = {};
  time_t t = ts.tv_sec;
  localtime_r(&t, &tm);
  if (fraction) *fraction = double(ts.tv_nsec) / 1e9;
  return tm;
}

// Deadlines are kept on this clock because setting the host's date or time does not move it.
double Monotonic() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::string FormatDate(int month, int day, int year) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", month, day, year);
  return text;
}

std::string FormatTime(int hour, int minute, int second) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
  return text;
}

// Builds the poll set of the non-negative descriptors; `index` maps back.
void BuildPollSet(const std::vector<int>& fds, std::vector<pollfd>& set, std::vector<int>& index) {
  // Skipping shifts positions: {-1, 7, 9} gives a set of 7 and 9 with index {1, 2}.
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i] < 0) continue;
    set.push_back({fds[i], POLLIN, 0});
    index.push_back(int(i));
  }
}

// Polls once; returns the caller's index of a ready descriptor, -1 when
// none is ready, or -2 after an interruption. An invalid descriptor is
// dropped from the set so it cannot make a wait return at once forever.
int PollOnce(std::vector<pollfd>& set, const std::vector<int>& index, int timeoutMs) {
  int n = ::poll(set.data(), nfds_t(set.size()), timeoutMs);
  if (n < 0) return errno == EINTR ? -2 : -1;
  for (size_t i = 0; i < set.size(); ++i) {
    short r = set[i].revents;
    if (r & POLLNVAL) {
      // poll ignores a negative descriptor, and keeping the entry leaves set and index aligned.
      set[i].fd = -1;
      continue;
    }
    if (r & (POLLIN | POLLHUP | POLLERR)) return index[i];
  }
  // With n > 0 here, only invalid descriptors answered; -2 has the caller poll again without them.
  return n > 0 ? -2 : -1;
}

}  // namespace

std::string RealClock::Date() {
  struct tm tm = LocalNow();
  return FormatDate(tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
}

std::string RealClock::Time() {
  struct tm tm = LocalNow();
  return FormatTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

double RealClock::SecondsSinceMidnight() {
  double fraction = 0;
  struct tm tm = LocalNow(&fraction);
  // 13:30:15.25 gives 46800 + 1800 + 15 + 0.25 = 48615.25.
  return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + fraction;
}

void RealClock::Sleep(double seconds) {
  // The negated test also turns away NaN.
  if (!(seconds > 0)) return;
  struct timespec ts;
  ts.tv_sec = time_t(seconds);
  ts.tv_nsec = long((seconds - double(ts.tv_sec)) * 1e9);
  // An interrupted nanosleep stores the time left in ts, so the retry sleeps only the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int RealClock::WaitReadable(const std::vector<int>& fds, double seconds) {
  std::vector<pollfd> set;
  std::vector<int> index;
  BuildPollSet(fds, set, index);
  if (!(seconds > 0)) seconds = 0;
  double end = Monotonic() + seconds;
  for (;;) {
    double left = end - Monotonic();
    if (left < 0) left = 0;
    // Rounded up, since 0.4 ms cut to 0 would make poll return at once and the loop spin until the
    // end.
    double ms = std::ceil(left * 1000.0);
    int timeoutMs = ms > double(INT_MAX) ? INT_MAX : int(ms);
    int r = PollOnce(set, index, timeoutMs);
    if (r >= 0) return r;
    // After -2 with time left, the loop polls again for the remainder only.
    if (r == -1 || left <= 0) return -1;
  }
}

int ReadyNow(const std::vector<int>& fds) {
  std::vector<pollfd> set;
  std::vector<int> index;
  BuildPollSet(fds, set, index);
  // A repeat follows only an interruption or dropped invalid descriptors; the limit keeps the call
  // from looping under steady signals.
  for (int tries = 0; tries < 3; ++tries) {
    int r = PollOnce(set, index, 0);
    if (r != -2) return r;
  }
  return -1;
}

Clock& SystemClock() {
  static RealClock real;
  return real;
}

}  // namespace platform

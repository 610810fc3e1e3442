// The clock: date, time, seconds since midnight, sleeping, and waiting for
// input on descriptors. Every wait of the programs goes through it, so the
// tests' fake clock (testsupport/fake_clock.h) makes a 180-second time-out
// take no real time.
#pragma once

#include <string>
#include <vector>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // "MM-DD-YYYY", local time.
  virtual std::string Date() = 0;
  // "HH:MM:SS", local time.
  virtual std::string Time() = 0;
  // Seconds since local midnight, with fractions.
  virtual double SecondsSinceMidnight() = 0;
  virtual void Sleep(double seconds) = 0;
  // Waits until one of the descriptors is readable (or hung up) or the time
  // has passed. Returns the index of a ready descriptor or -1. Negative
  // descriptors are skipped. Never spins.
  virtual int WaitReadable(const std::vector<int>& fds, double seconds) = 0;
};

// The host's clock.
class RealClock : public Clock {
 public:
  std::string Date() override;
  std::string Time() override;
  double SecondsSinceMidnight() override;
  void Sleep(double seconds) override;
  int WaitReadable(const std::vector<int>& fds, double seconds) override;
};

// Polls the descriptors without waiting: the index of one that is readable
// (or hung up), or -1. Negative descriptors are skipped.
int ReadyNow(const std::vector<int>& fds);

// The clock the program uses: the real one.
Clock& SystemClock();

}  // namespace platform

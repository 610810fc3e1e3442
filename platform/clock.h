// The clock: date, time, seconds since midnight, sleeping, and waiting for
// input on descriptors. Every wait of the programs goes through it, so a
// fake clock makes a 180-second time-out take no real time.
#pragma once

#include <functional>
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

// A clock for tests: time moves only when the program sleeps or waits.
// WaitReadable polls the descriptors without blocking; when none is ready
// the clock advances by the whole wait.
class FakeClock : public Clock {
 public:
  // month, day, year, and seconds since midnight.
  FakeClock(int month = 12, int day = 22, int year = 2026, double seconds = 12 * 3600);
  std::string Date() override;
  std::string Time() override;
  double SecondsSinceMidnight() override;
  void Sleep(double seconds) override;
  int WaitReadable(const std::vector<int>& fds, double seconds) override;

  // Moves the clock forward; passing midnight moves to the next day.
  void Advance(double seconds);
  void Set(int month, int day, int year, double seconds);
  double slept = 0;  // total seconds slept or waited
  // Called by WaitReadable when no descriptor is ready, before the clock
  // advances: a test feeds its next scripted input here.
  std::function<void()> onIdle;

 private:
  int month_, day_, year_;
  double seconds_;
};

// The clock the program uses (a RealClock unless a test installs another).
Clock& SystemClock();
void SetSystemClock(Clock* clock);

}  // namespace platform

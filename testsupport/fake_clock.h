// A clock for tests: time moves only when the program sleeps or waits.
// WaitReadable polls the descriptors without blocking; when none is ready
// the clock advances by the whole wait.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace testsupport {

class FakeClock : public platform::Clock {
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
  // Called by Sleep before the clock advances.
  std::function<void(double seconds)> onSleep;

 private:
  int month_, day_, year_;
  double seconds_;
};

}  // namespace testsupport

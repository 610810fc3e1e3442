// A pseudo-terminal pair for the platform tests: the slave stands for the
// console or the serial line, the master for the far end.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace platform::testing {

struct Pty {
  int master = -1, slave = -1;
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // Types bytes at the far end and waits until the slave side sees them.
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    pollfd p = {slave, POLLIN, 0};
    poll(&p, 1, 5000);
  }
  // What arrives at the far end until it stays quiet for a moment.
  std::string ReadScreen() {
    std::string out;
    pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, 200) > 0) {
      char buffer[512];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, size_t(n));
    }
    return out;
  }
  // Up to `want` bytes arriving at the far end.
  std::string ReadMaster(size_t want) {
    std::string out;
    while (out.size() < want) {
      pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      char buffer[256];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, size_t(n));
    }
    return out;
  }
};

}  // namespace platform::testing

// The door behind a TCP port as docs/telnet-host.md sets it up: the sample
// board of a remote call, socat in front of the node script korvex-node
// (found on PATH, in the build's bin/), and a caller that connects as a
// telnet client would.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "testsupport/pty_process.h"

namespace e2e {

inline const char* const SOCAT = "/usr/bin/socat";

// A TCP port on the loopback address that is free right now.
inline int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(s);
    return -1;
  }
  close(s);
  return ntohs(address.sin_port);
}

// The caller's end of a TCP connection.
struct TcpCaller {
  int fd = -1;
  std::string received;
  ~TcpCaller() {
    if (fd >= 0) close(fd);
  }
  bool Connect(int port) {
    double deadline = testsupport::MonotonicSeconds() + 10;
    while (testsupport::MonotonicSeconds() < deadline) {
      fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(uint16_t(port));
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
      close(fd);
      fd = -1;
      usleep(20000);  // socat is not listening yet
    }
    return false;
  }
  // Reads what arrives within the time; 0 when the far end closed, 1 when
  // something came, -1 when nothing did.
  int ReadSome(double deadline) {
    double left = deadline - testsupport::MonotonicSeconds();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, int(left * 1000) + 1) <= 0) return -1;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return 0;
    received.append(buffer, size_t(n));
    return 1;
  }
  bool WaitFor(const std::string& text, double seconds = 10) {
    double deadline = testsupport::MonotonicSeconds() + seconds;
    while (received.find(text) == std::string::npos)
      if (ReadSome(deadline) <= 0) return false;
    return true;
  }
  // True when the far end closes the connection within the time.
  bool WaitForClose(double seconds = 10) {
    double deadline = testsupport::MonotonicSeconds() + seconds;
    for (;;) {
      int got = ReadSome(deadline);
      if (got <= 0) return got == 0;
    }
  }
  void Type(const std::string& bytes) {
    // A connection the door already closed fails the test, not the process.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
};

// The commands of the worked example: the sample board of a remote call
// and the copy of its PCBOARD.SYS that every call replays.
inline bool WriteRemoteSampleBoard(const std::string& dir) {
  const std::string bin = KORVEX_BIN_DIR;
  return std::system((bin + "/mksample --remote " + dir + " >/dev/null && cp " + dir +
                      "/PCB/PCBOARD.SYS " + dir + "/CALL.SYS")
                         .c_str()) == 0;
}

// socat on the loopback `port` (one of the test's own), each connection
// handed to the node script as descriptor 3; with `replayCall` the script
// copies CALL.SYS over PCBOARD.SYS before each call.
inline testsupport::PtyProcessOptions SocatHostOptions(const std::string& board, int port,
                                                       bool replayCall = true) {
  testsupport::PtyProcessOptions options;
  options.program = SOCAT;
  options.args = {
      "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,max-children=1",
      "EXEC:korvex-node,fdin=3,fdout=3"};
  options.line = testsupport::PtyProcessOptions::LINE_NONE;
  options.env = {{"BOARD", board}, {"PATH", std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin"}};
  if (replayCall) options.env.push_back({"CALL", board + "/CALL.SYS"});
  return options;
}

// socat listening for the board on a port of its own. The port is free when
// chosen, but other tests pick ports too: one taken meanwhile makes socat
// end at once, and another port is tried.
struct SocatHost {
  std::unique_ptr<testsupport::PtyProcess> process;
  int port = -1;
};
inline SocatHost StartSocatHost(const std::string& board, bool replayCall = true) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    int port = FreePort();
    if (port <= 0) continue;
    auto process =
        std::make_unique<testsupport::PtyProcess>(SocatHostOptions(board, port, replayCall));
    if (!process->WaitExit(0.3).ended) return {std::move(process), port};
  }
  return {};
}

}  // namespace e2e

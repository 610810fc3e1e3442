// The door behind a TCP port, as docs/ shows it: socat listens, hands each
// connection to sample/host/korvex-node as descriptor 3, and a client that
// connects as a telnet client would is the remote caller.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "platform/test_temp_dir.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const char* const SOCAT = "/usr/bin/socat";

// A TCP port on the loopback address that is free right now.
int FreePort() {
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
    double deadline = MonotonicSeconds() + 10;
    while (MonotonicSeconds() < deadline) {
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
    double left = deadline - MonotonicSeconds();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, int(left * 1000) + 1) <= 0) return -1;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return 0;
    received.append(buffer, size_t(n));
    return 1;
  }
  bool WaitFor(const std::string& text, double seconds = 10) {
    double deadline = MonotonicSeconds() + seconds;
    while (received.find(text) == std::string::npos)
      if (ReadSome(deadline) <= 0) return false;
    return true;
  }
  // True when the far end closes the connection within the time.
  bool WaitForClose(double seconds = 10) {
    double deadline = MonotonicSeconds() + seconds;
    for (;;) {
      int got = ReadSome(deadline);
      if (got <= 0) return got == 0;
    }
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
};

TEST(TelnetHost, CallerOnATcpPortReachesThePromptAndLogsOff) {
  if (!fs::exists(SOCAT)) GTEST_SKIP() << "socat is not installed (scripts/install-deps)";
  platform::testing::TempDir board;
  {
    PtyProcessOptions make;
    make.program = std::string(KORVEX_BIN_DIR) + "/mksample";
    make.args = {"--remote", board.path};
    make.line = PtyProcessOptions::LINE_NONE;
    make.localPty = false;
    ASSERT_EQ(PtyProcess(make).WaitExit().code, 0);
  }
  int port = FreePort();
  ASSERT_GT(port, 0);

  // The commands of the worked example, with a port of the test's own.
  PtyProcessOptions options;
  options.program = SOCAT;
  options.args = {
      "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,max-children=1",
      "EXEC:" + std::string(KORVEX_SOURCE_DIR) + "/sample/host/korvex-node" + ",fdin=3,fdout=3"};
  options.line = PtyProcessOptions::LINE_NONE;
  options.env = {{"BOARD", board.path}, {"PATH", std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin"}};
  PtyProcess host(options);

  // Two calls one after the other: the second finds the PCBOARD.SYS of a
  // call again although the first log-off blanked it.
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    size_t screenBefore = host.ScreenOutput().size();
    TcpCaller caller;
    ASSERT_TRUE(caller.Connect(port));
    ASSERT_TRUE(caller.WaitFor("Korvex Command? ")) << caller.received;
    // The sysop watches the call on the node's local screen.
    EXPECT_TRUE(host.WaitForScreen("User: SYSOP", 10, screenBefore)) << host.ScreenOutput();
    caller.Type("G\r");
    ASSERT_TRUE(caller.WaitFor("Thanks For Calling SYSOP!")) << caller.received;
    EXPECT_TRUE(caller.WaitForClose()) << "the door hangs up at log-off";
  }
  // Both remote calls were logged in the board's caller log.
  std::string log = ReadFileBytes(board.path + "/PCB/CALLER");
  size_t first = log.find("SYSOP Off Thru Korvex Door");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("SYSOP Off Thru Korvex Door", first + 1), std::string::npos) << log;
}

}  // namespace

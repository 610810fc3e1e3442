// The door behind a TCP port, as docs/ shows it: socat listens, hands each
// connection to the node script korvex-node (found on PATH, in the build's
// bin/ as in an installation's) as descriptor 3, and a client that
// connects as a telnet client would is the remote caller. The systemd units
// beside the node script run under systemd-socket-activate.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "platform/test_temp_dir.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const char* const SOCAT = "/usr/bin/socat";
const char* const SOCKET_ACTIVATE = "/usr/bin/systemd-socket-activate";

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
    // A connection the door already closed fails the test, not the process.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
};

// The sample board, its PCBOARD.SYS a remote call on COM1, as the docs write it.
bool WriteRemoteSampleBoard(const std::string& dir) {
  PtyProcessOptions make;
  make.program = std::string(KORVEX_BIN_DIR) + "/mksample";
  make.args = {"--remote", dir};
  make.line = PtyProcessOptions::LINE_NONE;
  make.localPty = false;
  return PtyProcess(make).WaitExit().code == 0;
}

TEST(TelnetHost, CallerOnATcpPortReachesThePromptAndLogsOff) {
  if (!fs::exists(SOCAT)) GTEST_SKIP() << "socat is not installed (scripts/install-deps)";
  platform::testing::TempDir board;
  ASSERT_TRUE(WriteRemoteSampleBoard(board.path));
  int port = FreePort();
  ASSERT_GT(port, 0);

  // The commands of the worked example, with a port of the test's own.
  PtyProcessOptions options;
  options.program = SOCAT;
  options.args = {
      "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,max-children=1",
      "EXEC:korvex-node,fdin=3,fdout=3"};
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
    // The prompt discards what came before it: the answer goes once the
    // door that socat started for the call waits for it.
    ASSERT_TRUE(host.WaitUntilDescendantWaiting("korvex")) << "the door does not wait for input";
    caller.Type("G\r");
    ASSERT_TRUE(caller.WaitFor("Thanks For Calling SYSOP!")) << caller.received;
    EXPECT_TRUE(caller.WaitForClose()) << "the door hangs up at log-off";
  }
  // A call with the client the docs show: socat with the terminal raw.
  {
    size_t screenBefore = host.ScreenOutput().size();
    PtyProcessOptions client;
    client.program = SOCAT;
    client.args = {"-,rawer", "TCP:127.0.0.1:" + std::to_string(port)};
    client.line = PtyProcessOptions::LINE_NONE;
    PtyProcess caller(client);
    ASSERT_TRUE(caller.WaitForScreen("Korvex Command? ")) << caller.ScreenOutput();
    ASSERT_TRUE(host.WaitForScreen("User: SYSOP", 10, screenBefore));
    ASSERT_TRUE(host.WaitUntilDescendantWaiting("korvex")) << "the door does not wait for input";
    caller.TypeLocal("G\r");
    EXPECT_TRUE(caller.WaitForScreen("Thanks For Calling SYSOP!")) << caller.ScreenOutput();
    ExitStatus ended = caller.WaitExit();
    EXPECT_TRUE(ended.ended && !ended.signalled && ended.code == 0) << "the client ends at log-off";
  }
  // The remote calls were logged in the board's caller log.
  std::string log = ReadFileBytes(board.path + "/PCB/CALLER");
  size_t first = log.find("SYSOP Off Thru Korvex Door");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("SYSOP Off Thru Korvex Door", first + 1), std::string::npos) << log;
}

// The settings of a systemd unit file: key to the values of its lines, in
// order (a key such as Environment= may come more than once).
std::multimap<std::string, std::string> UnitSettings(const std::string& path) {
  std::multimap<std::string, std::string> settings;
  std::istringstream lines(ReadFileBytes(path));
  for (std::string line; std::getline(lines, line);) {
    size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos) continue;
    settings.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return settings;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The units in sample/host as written, under systemd-socket-activate in
// systemd's place: the socket's address (on a port of the test's own), the
// service's environment (the board is the test's) and its command, found on
// a PATH that holds the built programs as bin/ of an installation would.
// Callers at once get a node each, reach the prompt and log off; a caller
// beyond the nodes is told they are busy.
TEST(TelnetHost, SocketUnitsServeCallersAtOnceOnNodesOfTheirOwn) {
  if (!fs::exists(SOCKET_ACTIVATE))
    GTEST_SKIP() << "systemd-socket-activate is not installed (scripts/install-deps)";
  const std::string host = std::string(KORVEX_SOURCE_DIR) + "/sample/host/";
  auto socket = UnitSettings(host + "korvex-telnet.socket");
  auto service = UnitSettings(host + "korvex-telnet@.service");
  ASSERT_EQ(socket.count("Accept"), 1u);
  EXPECT_EQ(socket.find("Accept")->second, "yes");
  ASSERT_EQ(socket.count("ListenStream"), 1u);
  std::string listen = socket.find("ListenStream")->second;
  ASSERT_EQ(listen.rfind("127.0.0.1:", 0), 0u) << "the example serves this machine only";
  ASSERT_EQ(service.count("ExecStart"), 1u);
  EXPECT_EQ(service.find("StandardInput")->second, "socket");

  platform::testing::TempDir board;
  ASSERT_TRUE(WriteRemoteSampleBoard(board.path));
  int port = FreePort();
  ASSERT_GT(port, 0);

  const std::string path = std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin";
  PtyProcessOptions options;
  options.program = SOCKET_ACTIVATE;
  options.args = {"--accept", "--inetd", "--listen=127.0.0.1:" + std::to_string(port),
                  "--setenv=PATH=" + path};
  int nodes = 0;
  auto [first, last] = service.equal_range("Environment");
  for (auto it = first; it != last; ++it) {
    for (std::string assignment : Words(it->second)) {
      if (assignment.rfind("BOARD=", 0) == 0) assignment = "BOARD=" + board.path;
      if (assignment.rfind("NODES=", 0) == 0) nodes = std::stoi(assignment.substr(6));
      options.args.push_back("--setenv=" + assignment);
    }
  }
  ASSERT_GE(nodes, 2);
  for (const std::string& word : Words(service.find("ExecStart")->second))
    options.args.push_back(word);
  options.line = PtyProcessOptions::LINE_NONE;
  options.env = {{"PATH", path}};
  PtyProcess activator(options);

  // As many callers at once as there are nodes, and one more.
  std::vector<TcpCaller> callers(static_cast<size_t>(nodes));
  for (TcpCaller& caller : callers) ASSERT_TRUE(caller.Connect(port));
  for (TcpCaller& caller : callers)
    ASSERT_TRUE(caller.WaitFor("Korvex Command? ")) << caller.received << activator.ScreenOutput();
  ASSERT_TRUE(activator.WaitUntilDescendantWaiting("korvex", 10, size_t(nodes)))
      << "the doors do not all wait for input";
  TcpCaller late;
  ASSERT_TRUE(late.Connect(port));
  EXPECT_TRUE(late.WaitFor("All " + std::to_string(nodes) + " nodes are busy")) << late.received;
  EXPECT_TRUE(late.WaitForClose());
  for (TcpCaller& caller : callers) {
    caller.Type("G\r");
    EXPECT_TRUE(caller.WaitFor("Thanks For Calling SYSOP!")) << caller.received;
    EXPECT_TRUE(caller.WaitForClose()) << "the door hangs up at log-off";
    // Standard output is the connection: the sysop's status rows stay off it.
    EXPECT_EQ(caller.received.find("User: SYSOP"), std::string::npos) << caller.received;
  }
  // Each node wrote its own caller log: a node per caller, one log-off each.
  for (int node = 1; node <= nodes + 1; ++node) {
    std::string log = board.path + "/PCB/CALLER" + std::to_string(node);
    if (node > nodes) {
      EXPECT_FALSE(fs::exists(log));
      continue;
    }
    std::string text = ReadFileBytes(log);
    size_t off = text.find("SYSOP Off Thru Korvex Door");
    EXPECT_NE(off, std::string::npos) << log << ": " << text;
    EXPECT_EQ(text.find("SYSOP Off Thru Korvex Door", off + 1), std::string::npos) << text;
  }
}

}  // namespace

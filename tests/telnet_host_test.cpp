// The door behind a TCP port, as docs/ shows it: socat listens, hands each
// connection to the node script korvex-node (found on PATH, in the build's
// bin/ as in an installation's) as descriptor 3, and a client that
// connects as a telnet client would is the remote caller. The systemd units
// beside the node script run under systemd-socket-activate.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "platform/test_temp_dir.h"
#include "tests/tcp_host.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using namespace e2e;

const char* const SOCKET_ACTIVATE = "/usr/bin/systemd-socket-activate";

TEST(TelnetHost, CallerOnATcpPortReachesThePromptAndLogsOff) {
  if (!fs::exists(SOCAT)) GTEST_SKIP() << "socat is not installed (scripts/install-deps)";
  // Without a board the node script replays the PCBOARD.SYS kept in CALL
  // before every call (the first log-off blanked it). In front of a board,
  // which writes PCBOARD.SYS for each call, it never touches the file: each
  // call is the one the board described, never a copy of an earlier one.
  for (bool board : {false, true}) {
    SCOPED_TRACE(board ? "a board writes PCBOARD.SYS" : "CALL replayed");
    platform::testing::TempDir dir;
    ASSERT_TRUE(WriteRemoteSampleBoard(dir.path));
    SocatHost socat = StartSocatHost(dir.path, !board);
    ASSERT_TRUE(socat.process) << "socat does not listen";
    PtyProcess& host = *socat.process;
    const int port = socat.port;

    const char* const firstNames[] = {"ALICE", "BOB"};
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE("call " + std::to_string(call + 1));
      std::string firstName = "SYSOP";
      if (board) {
        firstName = firstNames[call];
        CallerPlan caller;
        caller.firstName = firstName;
        CallPlan remote;
        remote.connectSpeed = "38400";
        remote.comPort = '1';
        WritePcbSys(dir.path + "/PCB/PCBOARD.SYS", caller, remote);
      }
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
      ASSERT_TRUE(caller.WaitFor("Thanks For Calling " + firstName + "!")) << caller.received;
      EXPECT_TRUE(caller.WaitForClose()) << "the door hangs up at log-off";
    }
    // Both remote calls were logged in the board's caller log.
    std::string log = ReadFileBytes(dir.path + "/PCB/CALLER");
    size_t first = log.find("SYSOP Off Thru Korvex Door");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("SYSOP Off Thru Korvex Door", first + 1), std::string::npos) << log;
  }
}

// A call with the client the docs show: socat with the terminal raw.
TEST(TelnetHost, TheDocsClientCallsAndLogsOff) {
  if (!fs::exists(SOCAT)) GTEST_SKIP() << "socat is not installed (scripts/install-deps)";
  platform::testing::TempDir dir;
  ASSERT_TRUE(WriteRemoteSampleBoard(dir.path));
  SocatHost socat = StartSocatHost(dir.path);
  ASSERT_TRUE(socat.process) << "socat does not listen";
  PtyProcess& host = *socat.process;

  PtyProcessOptions client;
  client.program = SOCAT;
  client.args = {"-,rawer", "TCP:127.0.0.1:" + std::to_string(socat.port)};
  client.line = PtyProcessOptions::LINE_NONE;
  PtyProcess caller(client);
  ASSERT_TRUE(caller.WaitForScreen("Korvex Command? ")) << caller.ScreenOutput();
  ASSERT_TRUE(host.WaitForScreen("User: SYSOP"));
  ASSERT_TRUE(host.WaitUntilDescendantWaiting("korvex")) << "the door does not wait for input";
  caller.TypeLocal("G\r");
  EXPECT_TRUE(caller.WaitForScreen("Thanks For Calling SYSOP!")) << caller.ScreenOutput();
  ExitStatus ended = caller.WaitExit();
  EXPECT_TRUE(ended.ended && !ended.signalled && ended.code == 0) << "the client ends at log-off";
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

  // The service's environment, the unit's board directory moved to the
  // test's (BOARD and the CALL file under it).
  std::vector<std::string> environment;
  std::string unitBoard;
  int nodes = 0;
  auto [first, last] = service.equal_range("Environment");
  for (auto it = first; it != last; ++it)
    for (const std::string& assignment : Words(it->second)) {
      environment.push_back(assignment);
      if (assignment.rfind("BOARD=", 0) == 0) unitBoard = assignment.substr(6);
      if (assignment.rfind("NODES=", 0) == 0) nodes = std::stoi(assignment.substr(6));
    }
  ASSERT_FALSE(unitBoard.empty());
  ASSERT_GE(nodes, 2);
  const std::string path = std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin";
  std::vector<std::string> args = {"--accept", "--inetd", "--setenv=PATH=" + path};
  for (std::string assignment : environment) {
    size_t value = assignment.find('=') + 1;
    if (assignment.compare(value, unitBoard.size(), unitBoard) == 0)
      assignment.replace(value, unitBoard.size(), board.path);
    args.push_back("--setenv=" + assignment);
  }
  args.push_back("--listen=");  // the port, below
  for (const std::string& word : Words(service.find("ExecStart")->second)) args.push_back(word);

  // A port of the test's own; one another test took meanwhile makes the
  // activator end at once, and another is tried.
  std::unique_ptr<PtyProcess> activating;
  int port = -1;
  for (int attempt = 0; attempt < 5 && !activating; ++attempt) {
    port = FreePort();
    if (port <= 0) continue;
    PtyProcessOptions options;
    options.program = SOCKET_ACTIVATE;
    options.args = args;
    for (std::string& arg : options.args)
      if (arg == "--listen=") arg += "127.0.0.1:" + std::to_string(port);
    options.line = PtyProcessOptions::LINE_NONE;
    options.env = {{"PATH", path}};
    activating = std::make_unique<PtyProcess>(options);
    if (activating->WaitExit(0.3).ended) activating.reset();
  }
  ASSERT_TRUE(activating) << "systemd-socket-activate does not listen";
  PtyProcess& activator = *activating;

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

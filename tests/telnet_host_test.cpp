// The door behind a TCP port, as docs/ shows it: socat listens, hands each
// connection to sample/host/korvex-node as descriptor 3, and a client that
// connects as a telnet client would is the remote caller.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/test_temp_dir.h"
#include "tests/tcp_host.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using namespace e2e;

TEST(TelnetHost, CallerOnATcpPortReachesThePromptAndLogsOff) {
  if (!fs::exists(SOCAT)) GTEST_SKIP() << "socat is not installed (scripts/install-deps)";
  platform::testing::TempDir board;
  ASSERT_TRUE(WriteRemoteSampleBoard(board.path));
  int port = FreePort();
  ASSERT_GT(port, 0);
  PtyProcess host(SocatHostOptions(board.path, port));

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
  // Both remote calls were logged in the board's caller log.
  std::string log = ReadFileBytes(board.path + "/PCB/CALLER");
  size_t first = log.find("SYSOP Off Thru Korvex Door");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("SYSOP Off Thru Korvex Door", first + 1), std::string::npos) << log;
}

}  // namespace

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

}  // namespace

// Callers who hang up: a host ends the door with SIGTERM or SIGHUP when the
// connection closes, and the door takes that as a dropped carrier: logged
// once, log-off as after a lost carrier, and no pointer moved past messages
// the caller never received.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/test_temp_dir.h"
#include "tests/door_run.h"
#include "tests/tcp_host.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"
#include "testsupport/reply_packet_writer.h"
#include "testsupport/text_count.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using namespace e2e;

const std::string DROPPED = "      User Dropped Carrier";
const std::string OFF_THRU = " Off Thru Korvex Door";

size_t CountLines(const StoredCallerLog& log, const std::string& text) {
  return size_t(std::count_if(log.lines.begin(), log.lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  }));
}

using testsupport::CountOf;

// The PCBOARD.SYS the door leaves at log-off: its first six bytes, then
// blanks up to byte 127, then the rest as it was.
std::string PcbSysAfterLogOff(const std::string& before) {
  std::string after = before;
  for (size_t i = 6; i < 128 && i < after.size(); ++i) after[i] = ' ';
  return after;
}

TEST(HostHangUp, SignalsAndHangUpsEndTheCallAsADroppedCarrier) {
  struct Case {
    const char* what;
    int signal;       // 0: the line hangs up
    bool atQuestion;  // during the download, at its send question
  } cases[] = {
      {"SIGTERM at the prompt", SIGTERM, false},
      {"SIGHUP at the prompt", SIGHUP, false},
      {"SIGTERM at the download's question", SIGTERM, true},
      {"hang-up at the download's question", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorRun run;
    run.Start(CallerWithMail());
    const std::vector<int32_t> pointers = ReadUsersSys(run.paths.usersSys).lastRead;
    run.AwaitPrompt();
    if (c.atQuestion) {
      run.AnswerCaller("D\r");
      run.Await("Enter");  // the scan has advanced the pointers in memory
      ASSERT_TRUE(run.door->WaitUntilWaiting());
    }
    if (c.signal)
      run.door->Signal(c.signal);
    else
      run.door->HangUp();
    ExitStatus status = run.AwaitExit();
    EXPECT_FALSE(status.signalled);
    EXPECT_EQ(status.code, 0);
    StoredCallerLog log = ReadCallerLog(run.paths.callerLog);
    ASSERT_EQ(log.lines.size(), 4u) << ReadFileBytes(run.paths.callerLog);
    EXPECT_EQ(log.lines[0].rfind(DROPPED, 0), 0u) << log.lines[0];
    EXPECT_NE(log.lines[2].find(OFF_THRU), std::string::npos);
    EXPECT_EQ(ReadFileBytes(run.paths.pcboardSys), PcbSysAfterLogOff(run.pcbSysBefore));
    EXPECT_EQ(ReadUsersSys(run.paths.usersSys).lastRead, pointers);
  }
}

// At the console nobody is on line: SIGTERM ends the door at once, as it
// always did, and nothing is logged or written back.
TEST(HostHangUp, SigtermInALocalSessionEndsTheDoor) {
  DoorRun run;
  BoardPlan plan = CallerWithMail();
  plan.call.connectSpeed = "Local";
  run.Start(plan, {}, PtyProcessOptions::LINE_NONE);
  ASSERT_TRUE(run.door->WaitForScreen(PROMPT)) << run.door->ScreenOutput();
  ASSERT_TRUE(run.door->WaitUntilWaiting());
  run.door->Signal(SIGTERM);
  ExitStatus status = run.AwaitExit();
  EXPECT_TRUE(status.signalled);
  EXPECT_EQ(status.code, SIGTERM);
  EXPECT_FALSE(fs::exists(run.paths.callerLog));
  EXPECT_EQ(ReadFileBytes(run.paths.pcboardSys), run.pcbSysBefore);
}

// A Zmodem sender on the caller's end of the connection (sz with the socket
// as its standard input and output).
struct Sender {
  pid_t pid = -1;
  Sender(int socket, const std::string& file) {
    pid = fork();
    if (pid == 0) {
      dup2(socket, 0);
      dup2(socket, 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl("/usr/bin/sz", "sz", "-b", file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Sender() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// True once nothing holds the node's lock on its work directory: the door
// of the last call has ended.
bool NodeFree(const std::string& workDir) {
  int fd = open(workDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// How long one step of a call may take on a loaded machine.
constexpr double CALL_WAIT = 30;

// Callers of a telnet host who hang up at random moments of the log-on, at
// the prompt, during a download and during an upload. Seeded (KORVEX_SEED
// picks another run). The 50 calls take 40 to 50 seconds here; every step
// of a call has CALL_WAIT seconds, and ctest ends the test after 300.
TEST(HostHangUp, FiftyHangUpsThroughSocatAreEachLoggedOnce) {
  if (!fs::exists(SOCAT)) GTEST_SKIP() << "socat is not installed (scripts/install-deps)";
  if (!fs::exists("/usr/bin/sz")) GTEST_SKIP() << "lrzsz is not installed (scripts/install-deps)";
  const char* seedText = std::getenv("KORVEX_SEED");
  const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 19u;
  SCOPED_TRACE("KORVEX_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  auto uniform = [&rng](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };

  platform::testing::TempDir board;
  ASSERT_TRUE(WriteRemoteSampleBoard(board.path));
  const std::string usersSys = board.path + "/PCB/USERS.SYS";
  const std::string callerLog = board.path + "/PCB/CALLER";
  const std::string base = board.path + "/PCB/MAIN/MSGS";
  const std::string workDir = board.path + "/KORVEX/KXWORK";
  const std::vector<int32_t> pointers = ReadUsersSys(usersSys).lastRead;
  SocatHost socat = StartSocatHost(board.path);
  ASSERT_TRUE(socat.process) << "socat does not listen";
  PtyProcess& host = *socat.process;
  const int port = socat.port;

  // What the node's screen and the caller log last showed, for a failure.
  auto lastSeen = [&] {
    const std::string& screen = host.ScreenOutput();
    return "\nnode screen (end): " +
           Visible(screen.substr(screen.size() > 1500 ? screen.size() - 1500 : 0)) +
           "\ncaller log:\n" + ReadFileBytes(callerLog);
  };
  const char* const phases[] = {"log-on", "prompt", "download", "upload"};
  for (int call = 0; call < 50; ++call) {
    const int phase = uniform(0, 3);
    const int delayMs = uniform(0, phase == 3 ? 2500 : 1200);
    SCOPED_TRACE("call " + std::to_string(call) + ", " + phases[phase] + ", " +
                 std::to_string(delayMs) + " ms");
    // Each upload carries one reply of its own, to find it in the base.
    const std::string subject = "HANGUP " + std::to_string(call);
    const std::string outbox = board.path + "/outbox";
    if (phase == 3) {
      fs::create_directories(outbox);
      ReplyPlan reply;
      reply.fromName = "SYSOP";
      reply.subject = subject;
      reply.text = "Sent before a hang-up.\xE3";
      WriteFileBytes(outbox + "/KORVEXBB.MSG", ReplyFileBytes("KORVEXBB", {reply}));
      fs::remove(outbox + "/KORVEXBB.REP");
      ASSERT_TRUE(ZipFiles(outbox + "/KORVEXBB.REP", outbox, {"KORVEXBB.MSG"}));
    }
    {
      TcpCaller caller;
      ASSERT_TRUE(caller.Connect(port));
      std::unique_ptr<Sender> sender;
      if (phase >= 1) {
        ASSERT_TRUE(caller.WaitFor("Korvex Command? ", CALL_WAIT))
            << Visible(caller.received) << lastSeen();
        ASSERT_TRUE(host.WaitUntilDescendantWaiting("korvex", CALL_WAIT)) << lastSeen();
      }
      if (phase == 2) {
        caller.Type("D\r");
        // Half the downloads go on past the question into the transfer.
        if (uniform(0, 1) == 1 && caller.WaitFor("Enter sends the packet", CALL_WAIT)) {
          ASSERT_TRUE(host.WaitUntilDescendantWaiting("korvex", CALL_WAIT)) << lastSeen();
          caller.Type("\r");
        }
      } else if (phase == 3) {
        caller.Type("U\r");
        ASSERT_TRUE(caller.WaitFor("Start your upload now", CALL_WAIT))
            << Visible(caller.received) << lastSeen();
        sender = std::make_unique<Sender>(caller.fd, outbox + "/KORVEXBB.REP");
      }
      // Drain what comes until the moment of the hang-up.
      double until = MonotonicSeconds() + delayMs / 1000.0;
      while (MonotonicSeconds() < until && caller.ReadSome(until) != 0) {
      }
    }  // the sender is killed and the connection closed: the caller is gone

    // The call's door ends by itself and logs the call once.
    double deadline = MonotonicSeconds() + CALL_WAIT;
    size_t ended = 0;
    while (MonotonicSeconds() < deadline) {
      ended = CountLines(ReadCallerLog(callerLog), OFF_THRU);
      if (ended >= size_t(call) + 1 && NodeFree(workDir)) break;
      host.Pump(0.05);
    }
    StoredCallerLog log = ReadCallerLog(callerLog);
    ASSERT_TRUE(log.wellFormed);
    ASSERT_EQ(CountLines(log, OFF_THRU), size_t(call) + 1)
        << "the call was not logged once" << lastSeen();
    ASSERT_EQ(CountLines(log, DROPPED), size_t(call) + 1) << lastSeen();
    ASSERT_TRUE(NodeFree(workDir)) << "the door did not end" << lastSeen();
    // No download was ever received: the caller's pointers never moved.
    ASSERT_EQ(ReadUsersSys(usersSys).lastRead, pointers);
    ASSERT_LE(CountOf(ReadFileBytes(base), subject), 1u) << "a reply was posted twice";
  }
}

}  // namespace

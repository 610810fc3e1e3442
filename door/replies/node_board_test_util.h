// A reply board on which the door is set up as one node of several: each
// node has its own configuration file NODEk.CFG with its own work directory,
// and in multinode mode posts under the message base's lock. For the tests
// and the benchmark of several nodes posting at once.
#pragma once

#include <fcntl.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "door/replies/reply_test_util.h"

namespace replytest {

// The lines of node k's configuration file: the board's lines, its work
// directory and, in multinode mode, the key that turns the locks on.
inline std::vector<std::string> NodeConfigLines(const testsupport::BoardPlan& plan, int node,
                                                bool multinode) {
  std::vector<std::string> lines = plan.doorConfig;
  lines.push_back("WORK=C:\\KORVEX\\WORK" + std::to_string(node) + "\\");
  if (multinode) lines.push_back("MULTINODE=YES");
  return lines;
}

// The harness's clock, except that a sleep takes its time.
struct SleepingClock : testsupport::FakeClock {
  void Sleep(double seconds) override {
    FakeClock::Sleep(seconds);
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

struct NodeBoard : ReplyBoard {
  SleepingClock clock;
  // Sets the door up afresh as node k; the local screen goes to /dev/null.
  void StartNode(int node, bool multinode) {
    harness = std::make_unique<testsupport::DoorHarness>(false);
    std::string cfg = "NODE" + std::to_string(node) + ".CFG";
    testsupport::WriteTextLines(paths.doorDir + "/" + cfg, NodeConfigLines(plan, node, multinode));
    harness->RunUntilExit([&] {
      StartUp(harness->door, cfg);
      PrepareSession(harness->door);
    });
    Door& d = harness->door;
    // Nodes wait for each other's locks as long as on a board: on the
    // harness's clock, which moves only when slept on, every wait would end
    // at once.
    if (multinode) {
      static_cast<testsupport::FakeClock&>(clock) = harness->clock;
      clock.onIdle = nullptr;
      d.clock = &clock;
    }
    // Every node of a board has a PCBOARD.SYS of its own, and so a caller
    // log of its own; these share one, so each is given the number and the
    // log that its own would name.
    std::string& log = d.board.callerLogPath;
    if (multinode && d.board.callerLogHasNode) {
      log.resize(log.size() - std::to_string(int(d.session.nodeNumber)).size());
      log += std::to_string(node);
      d.session.nodeNumber = uint8_t(node);
    }
    d.terminal.console.Open(harness->keyboardWrite, open("/dev/null", O_WRONLY));
  }
  std::string NodeWorkFile(int node) {
    return paths.doorDir + "/WORK" + std::to_string(node) + "/" + BBSID + ".MSG";
  }
  // Posts the reply file `bytes` as node k.
  void InsertAsNode(int node, const std::string& bytes) {
    testsupport::WriteFileBytes(NodeWorkFile(node), bytes);
    platform::DosFile file = platform::DosFile::Open(NodeWorkFile(node), platform::Access::Read,
                                                     platform::Sharing::Compatible);
    InsertReplies(door(), file);
  }
};

}  // namespace replytest

// Reply insertion speed: replies posted per second into one message base,
// by one node, and by 8 nodes (processes) posting into the same base in
// multinode mode, each with its own work directory, at once and one after
// another. After the 8-node runs every message number of the base is
// checked to be given once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "door/replies/node_board_test_util.h"
#include "door/replies/reply_insertion.h"

namespace {

using namespace replytest;
namespace ts = testsupport;

constexpr int REPLIES_PER_PACKET = 1000;
constexpr int NODES = 8;

// A packet of distinct replies (the history would refuse repeats).
std::string Packet(int node, int64_t serial) {
  std::vector<ts::ReplyPlan> replies;
  for (int i = 0; i < REPLIES_PER_PACKET; ++i) {
    ts::ReplyPlan r = Reply(IN_MAIN, "ALL", "BENCH",
                            "node " + std::to_string(node) + " packet " + std::to_string(serial) +
                                " reply " + std::to_string(i) + std::string(200, '.'));
    r.reference = 1;
    replies.push_back(r);
  }
  return ts::ReplyFileBytes(BBSID, replies);
}

// One board for every benchmark, removed when the benchmark process ends
// (the nodes' processes end with _exit and leave it to the parent).
NodeBoard& Board() {
  static std::unique_ptr<NodeBoard> board = [] {
    auto b = std::make_unique<NodeBoard>();
    b->plan.doorUser.optionFlags = 202;
    b->Start();
    return b;
  }();
  return *board;
}

void BM_InsertReplies_SingleNode(benchmark::State& state) {
  NodeBoard& b = Board();
  b.StartNode(0, false);
  int64_t serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string bytes = Packet(0, serial++);
    state.ResumeTiming();
    b.InsertAsNode(0, bytes);
  }
  state.SetItemsProcessed(state.iterations() * REPLIES_PER_PACKET);
}
BENCHMARK(BM_InsertReplies_SingleNode)->Unit(benchmark::kMillisecond);

// Every number from lowMessage to highMessage names its own message, whose
// header carries that number; false when two got the same one. Both files
// are read once, as bytes.
bool NumbersGivenOnce(const std::string& base) {
  const std::string messages = ts::ReadFileBytes(base);
  const std::string index = ts::ReadFileBytes(base + ".NDX");
  ts::StoredBaseHeader h = ts::ReadStoredBaseHeader(base);
  std::set<int32_t> blocks;
  for (int32_t m = h.lowMessage; m <= h.highMessage; ++m) {
    size_t at = size_t(m - h.lowMessage) * 4;
    if (at + 4 > index.size()) return false;
    int32_t block = ts::WholeOfMbf(reinterpret_cast<const uint8_t*>(&index[at]));
    if (block <= 1 || !blocks.insert(block).second) return false;
    size_t header = size_t(block - 1) * 128;
    if (header + 128 > messages.size()) return false;
    if (ts::WholeOfMbf(reinterpret_cast<const uint8_t*>(&messages[header + 1])) != m) return false;
  }
  return true;
}

// Eight nodes, each a process set up from its own configuration file, post
// a packet each into one base in multinode mode: all at once (atOnce), or
// the same eight one after another, each started when the one before it
// has ended.
void EightNodes(benchmark::State& state, bool atOnce) {
  NodeBoard& b = Board();
  static int64_t serial = 1000000;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> packets;
    for (int node = 1; node <= NODES; ++node) packets.push_back(Packet(node, serial++));
    state.ResumeTiming();
    std::vector<pid_t> children;
    bool ok = true;
    auto wait = [&](pid_t pid) {
      int status = 0;
      waitpid(pid, &status, 0);
      ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    for (int node = 1; node <= NODES; ++node) {
      pid_t pid = fork();
      if (pid == 0) {
        (void)b.harness.release();  // the parent's door is not this node's
        int code = 1;
        try {
          b.StartNode(node, true);
          code = b.harness->RunUntilExit(
                     [&] { b.InsertAsNode(node, packets[size_t(node - 1)]); }) == -1
                     ? 0
                     : 1;
        } catch (...) {
        }
        _exit(code);
      }
      if (atOnce)
        children.push_back(pid);
      else
        wait(pid);
    }
    for (pid_t pid : children) wait(pid);
    if (!ok) state.SkipWithError("a node failed");
  }
  state.SetItemsProcessed(state.iterations() * REPLIES_PER_PACKET * NODES);
  if (!NumbersGivenOnce(b.Base(IN_MAIN))) state.SkipWithError("a message number given twice");
}

void BM_InsertReplies_EightNodes(benchmark::State& state) {
  EightNodes(state, true);
}
BENCHMARK(BM_InsertReplies_EightNodes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InsertReplies_EightNodesOneAfterAnother(benchmark::State& state) {
  EightNodes(state, false);
}
BENCHMARK(BM_InsertReplies_EightNodesOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

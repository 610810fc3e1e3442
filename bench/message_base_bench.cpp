// Message base speed: messages read through the index on a base of 100,000
// messages, and messages appended (single-node and with the writers' lock).
#include <benchmark/benchmark.h>

#include <random>

#include "door/bbsdata/message_base.h"
#include "door/bbsdata/message_writer.h"
#include "door/session/door.h"
#include "platform/test_temp_dir.h"
#include "testsupport/fake_clock.h"
#include "testsupport/message_base_writer.h"

namespace {

constexpr int BASE_MESSAGES = 100000;

platform::testing::TempDir& Dir() {
  static platform::testing::TempDir dir;
  return dir;
}

// A base of 100,000 messages of one to four text blocks, written once.
const std::string& LargeBase() {
  static const std::string path = [] {
    std::string p = Dir().path + "/LARGE";
    std::vector<testsupport::MessagePlan> msgs(BASE_MESSAGES);
    for (int i = 0; i < BASE_MESSAGES; ++i) {
      msgs[size_t(i)].number = i + 1;
      msgs[size_t(i)].text.assign(size_t(60 + (i % 4) * 128), 'm');
    }
    testsupport::WriteMessageBase(p, 1, msgs);
    return p;
  }();
  return path;
}

struct BenchDoor {
  testsupport::FakeClock clock;
  Door door;
  explicit BenchDoor(const std::string& base, bool multinode = false) {
    door.clock = &clock;
    door.config.multinode = multinode;
    door.conference.current.messageBase = base;
    door.board.callerLogPath = Dir().path + "/CALLER";
    if (!OpenMessageBase(door)) throw std::runtime_error("no base");
  }
};

void BM_ReadThroughIndex(benchmark::State& state) {
  BenchDoor b(LargeBase());
  std::mt19937 random(1);
  std::uniform_int_distribution<int32_t> pick(1, BASE_MESSAGES);
  bool sequential = state.range(0) == 0;
  int32_t next = 1;
  for (auto _ : state) {
    int32_t m = sequential ? next : pick(random);
    next = next % BASE_MESSAGES + 1;
    ReadMessage(b.door.base, m, b.door.errorPolicy);
    benchmark::DoNotOptimize(b.door.base.text.data());
    if (m == 0) state.SkipWithError("message missing");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadThroughIndex)->Arg(0)->Arg(1)->ArgName("random");
// A fixed count of reads, for counting the read calls per message with
// strace -c (--benchmark_filter=BM_ReadThroughIndex/random:0/iterations).
BENCHMARK(BM_ReadThroughIndex)->Arg(0)->ArgName("random")->Iterations(10000);

void BM_Append(benchmark::State& state) {
  std::string path = Dir().path + "/APPEND" + std::to_string(state.range(0));
  testsupport::WriteMessageBase(path, 1, {});
  BenchDoor b(path, state.range(0) == 1);
  b.door.base.newHeader = MessageHeader{};
  b.door.base.newText.assign(300, 'r');
  for (auto _ : state) AppendMessage(b.door);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Append)->Arg(0)->Arg(1)->ArgName("multinode");

}  // namespace

BENCHMARK_MAIN();

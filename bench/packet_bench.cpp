// The packet scan against reading the same files raw:
//  - a board of 500 conferences and 200,000 messages: 495 conferences in
//    "only messages to you" mode, then five in "every message" mode, with a
//    per-packet limit of 1,000 (reached about half-way, after which each
//    conference is read only up to its first selectable message);
//  - a packet of 20,000 messages, every one taken.
// Each scan benchmark has its reference beside it: `cat` of every message
// file and index of the board, to /dev/null where the scan packs few of
// them, and into a fresh file (the scan empties its work directory and
// writes a new MESSAGES.DAT) where it packs all. Wall times; items per
// second count the
// messages the scan really read (taken or not), the "read" counter their
// number per scan, "taken" the messages packed; "peak_MB_above_start" the
// scan's peak resident memory above what the process held before it. Read
// calls per message: run under
//   strace -f -c -e trace=pread64,read build/bench/packet_bench
//       --benchmark_filter=BM_Scan.../iterations:1  (one line)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "door/packet/packet_build.h"
#include "door/session/door.h"
#include "door/session/session_context.h"
#include "door/session/startup.h"
#include "platform/test_temp_dir.h"
#include "testsupport/board_writer.h"
#include "testsupport/door_harness.h"

namespace {

struct BoardShape {
  int conferences;
  int perConference;
  int takenInFull;  // the last so many conferences take every message
};

// A board written once per shape, and a door set up on it.
struct ScanBoard {
  platform::testing::TempDir dir;
  testsupport::BoardPaths paths;
  std::unique_ptr<testsupport::DoorHarness> harness;
  std::unique_ptr<platform::testing::ScopedCwd> cwd;
  std::unique_ptr<platform::testing::ScopedEnv> drive;
  std::vector<std::string> baseFiles;  // every message file and its index
  int64_t messages = 0;
  int64_t read = 0;  // messages the last scan read

  explicit ScanBoard(const BoardShape& shape, const std::string& limits) {
    testsupport::BoardPlan plan;
    plan.sampleDoorFiles = true;
    plan.caller.name = "JOHN DOE";
    plan.call.connectSpeed = "Local";
    plan.areaCount = uint16_t(shape.conferences);
    plan.doorUser.present = true;
    plan.doorUser.highestConference = int16_t(shape.conferences);
    plan.doorUser.optionFlags = 0;
    plan.doorUser.optionFlags2 = 1;
    plan.doorUser.selected.clear();
    plan.doorConfig.push_back("YOURSONLY=YES");
    plan.doorConfig.push_back(limits);
    plan.conferences.resize(size_t(shape.conferences));
    for (int n = 0; n < shape.conferences; ++n) {
      plan.caller.registered.push_back(n);
      auto& c = plan.conferences[size_t(n)];
      c.record.name = "CONF " + std::to_string(n);
      bool all = n >= shape.conferences - shape.takenInFull;
      plan.doorUser.selected.push_back({n, uint8_t(all ? 1 : 3)});
      for (int i = 1; i <= shape.perConference; ++i) {
        testsupport::MessagePlan m;
        m.number = i;
        m.toName = i % 97 == 0 ? "JOHN DOE" : "ALL";
        m.text.assign(size_t(100 + (i % 4) * 128), 'm');
        c.messages.push_back(std::move(m));
      }
      messages += shape.perConference;
    }
    plan.caller.lastRead.assign(size_t(shape.conferences), 0);
    paths = testsupport::WriteBoard(dir.path, plan);
    for (const std::string& f : paths.messageBases) {
      baseFiles.push_back(f);
      baseFiles.push_back(f + ".NDX");
    }
    drive = std::make_unique<platform::testing::ScopedEnv>("KORVEX_DRIVE_C", paths.root.c_str());
    cwd = std::make_unique<platform::testing::ScopedCwd>(paths.doorDir);
    harness = std::make_unique<testsupport::DoorHarness>(false);
    int rc = harness->RunUntilExit([&] {
      StartUp(harness->door, "LOCAL");
      PrepareSession(harness->door);
    });
    if (rc != -1) throw std::runtime_error("set-up failed");
    harness->TakeScreen();
  }

  // The scan of every selected conference into a fresh packet, as the
  // download runs it; returns the messages taken and counts those read.
  int32_t Scan() {
    Door& door = harness->door;
    door.lastRead.fill(0);
    PrepareWorkDir(door);  // as every download starts
    PacketBuild build;
    const std::string& work = door.workDir.full;
    StartMessageFile(build.files, work, "opening");
    build.include.Create(work + "INCLUDE.FLS");
    read = 0;
    for (int n = 0; n <= door.user.maxConference; ++n) {
      LoadConference(door, int16_t(n));
      CurrentConference& cur = door.conference.current;
      if (cur.present != 'X') continue;
      const int32_t before = cur.lastRead;
      ScanConference(door, build);
      build.taken += build.conferenceTaken;
      // Every message from before + 1 to the new pointer was read, and the
      // one after it when the scan stopped short of the last.
      read += cur.lastRead - before + (cur.lastRead < door.base.highMessage ? 1 : 0);
      harness->TakeScreen();
    }
    build.files.messages.Close();
    build.files.personal.Close();
    build.include.Close();
    return build.taken;
  }

  // The reference: every message file and index of the board read once,
  // into `out` (made afresh, as the packet's files are).
  void Cat(const std::string& out) {
    std::string command = out == "/dev/null" ? "" : "rm -f '" + out + "'; ";
    command += "cat";
    for (const std::string& f : baseFiles) command += " '" + f + "'";
    command += " > '" + out + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cat failed");
  }
};

ScanBoard& LargeBoard() {
  // 495 conferences in "Y" mode, then five in "every message" mode, up to
  // the per-packet limit of 1,000.
  static ScanBoard board({500, 400, 5}, "9600=200,1000");
  return board;
}
ScanBoard& TwentyThousand() {
  static ScanBoard board({50, 400, 50}, "9600=400,20000");
  return board;
}

// Resets the peak resident memory (VmHWM) to the present, so that the peak
// seen afterwards is the benchmark's own, not the board writer's.
void ResetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMemoryMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// Current resident memory, for the peak's baseline.
double ResidentMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// Times the scan of one board, with its peak memory above the start.
void RunScan(benchmark::State& state, ScanBoard& b) {
  ResetPeakMemory();
  const double baseline = ResidentMB();
  int32_t taken = 0;
  for (auto _ : state) taken = b.Scan();
  state.counters["taken"] = taken;
  state.counters["read"] = double(b.read);
  state.SetItemsProcessed(state.iterations() * b.read);
  state.counters["peak_MB_above_start"] = PeakMemoryMB() - baseline;
}

// Items: every message of the board, which cat reads whole.
void RunCat(benchmark::State& state, ScanBoard& b, const std::string& out) {
  for (auto _ : state) b.Cat(out);
  state.SetItemsProcessed(state.iterations() * b.messages);
}

void BM_ScanLargeBoard(benchmark::State& state) {
  RunScan(state, LargeBoard());
}
BENCHMARK(BM_ScanLargeBoard)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_ScanLargeBoard)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CatLargeBoard(benchmark::State& state) {
  RunCat(state, LargeBoard(), "/dev/null");
}
BENCHMARK(BM_CatLargeBoard)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_ScanTwentyThousand(benchmark::State& state) {
  RunScan(state, TwentyThousand());
}
BENCHMARK(BM_ScanTwentyThousand)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_ScanTwentyThousand)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CatTwentyThousand(benchmark::State& state) {
  RunCat(state, TwentyThousand(), TwentyThousand().dir.path + "/cat.out");
}
BENCHMARK(BM_CatTwentyThousand)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

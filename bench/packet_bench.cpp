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

#include "boardfiles/board_config.h"
#include "door/packet/packet_scan.h"
#include "platform/data_access.h"
#include "platform/test_temp_dir.h"
#include "testsupport/board_writer.h"

namespace {

namespace fs = std::filesystem;

struct BoardShape {
  int conferences;
  int perConference;
  int takenInFull;  // the last so many conferences take every message
  int32_t perConferenceLimit;
  int32_t perPacketLimit;
};

std::string Padded25(const std::string& name) {
  return (name + std::string(25, ' ')).substr(0, 25);
}

// Nothing of a scan is shown.
struct NoScanEvents final : ScanEvents {
  void BaseFileMissing(const std::string&) override {}
  void NoBase() override {}
  void BaseNumbers(int32_t, int32_t) override {}
  bool AbortRequested() override { return false; }
  void NumberTooLarge(int64_t, int) override {}
};

// A board written once per shape, with the records the scan reads: the
// conference file, the caller's settings and modes.
struct ScanBoard {
  platform::testing::TempDir dir;
  testsupport::BoardPaths paths;
  std::unique_ptr<platform::testing::ScopedEnv> drive;
  platform::RealClock clock;
  platform::NoRetry policy;
  platform::DataAccess access{false, clock, policy};
  BoardConfig board;
  ConferenceState conference;
  LastReadTable lastRead{};
  MessageBase base;
  userfile::UserSettings settings;
  ExclusionTable exclusions{};
  std::vector<uint8_t> conferenceMap;
  std::string callerName = Padded25("JOHN DOE");
  std::string work;
  BoardShape shape;
  std::vector<std::string> baseFiles;  // every message file and its index
  int64_t messages = 0;
  int64_t read = 0;  // messages the last scan read

  explicit ScanBoard(const BoardShape& s) : shape(s) {
    testsupport::BoardPlan plan;
    plan.sampleDoorFiles = true;
    plan.caller.name = "JOHN DOE";
    plan.call.connectSpeed = "Local";
    plan.areaCount = uint16_t(shape.conferences);
    plan.conferences.resize(size_t(shape.conferences));
    conferenceMap.assign(size_t(shape.conferences) + 1, 0);
    for (int n = 0; n < shape.conferences; ++n) {
      plan.caller.registered.push_back(n);
      auto& c = plan.conferences[size_t(n)];
      c.record.name = "CONF " + std::to_string(n);
      bool all = n >= shape.conferences - shape.takenInFull;
      conferenceMap[size_t(n)] = uint8_t(all ? 1 : 3);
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
    board = ReadBoardConfig(paths.pcbDir + "/", access);
    OpenConferenceFile(conference, board, access);
    settings.userName = callerName;
    settings.optionFlags2 = 1;  // conference indexes wanted
    work = dir.path + "/WORK/";
    fs::create_directories(work);
  }

  // The scan of every selected conference into a fresh packet, as the
  // download runs it; returns the messages taken and counts those read.
  int32_t Scan() {
    lastRead.fill(0);
    // As every download starts, the work directory is emptied.
    for (const auto& entry : fs::directory_iterator(work))
      if (entry.is_regular_file()) fs::remove(entry.path());
    PacketScan scan;
    StartMessageFile(scan.files, work, "opening");
    scan.include.Create(work + "INCLUDE.FLS");
    NoScanEvents events;
    read = 0;
    for (int n = 0; n <= shape.conferences; ++n) {
      LoadConference(conference, lastRead, int16_t(n), policy);
      CurrentConference& cur = conference.current;
      if (cur.present != 'X') continue;
      const SelectionRules rules{settings,
                                 exclusions,
                                 callerName,
                                 SelectionMode(conferenceMap, true, n),
                                 false,
                                 shape.perConferenceLimit,
                                 shape.perPacketLimit,
                                 true};
      const int32_t before = cur.lastRead;
      ScanConference(cur, base, rules, scan, lastRead, access, events);
      // Every message from before + 1 to the new pointer was read, and the
      // one after it when the scan stopped short of the last.
      read += cur.lastRead - before + (cur.lastRead < base.highMessage ? 1 : 0);
    }
    scan.files.messages.Close();
    scan.files.indexWriter.Finish();
    scan.include.Close();
    return scan.taken;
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
  static ScanBoard board({500, 400, 5, 200, 1000});
  return board;
}
ScanBoard& TwentyThousand() {
  static ScanBoard board({50, 400, 50, 400, 20000});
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

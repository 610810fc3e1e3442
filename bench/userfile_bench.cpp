// Cost of finding a caller in KORVEX.USR: 10,000 users created in random
// order, then look-ups of random callers. Reports the records read per
// look-up (one 33-byte read per tree level) and the time per look-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/test_temp_dir.h"
#include "userfile/user_file.h"

namespace {

constexpr int USERS = 10000;

struct UserFileOf10000 {
  platform::testing::TempDir dir;
  std::string path = dir / "KORVEX.USR";
  std::vector<std::string> names;

  // The names are shuffled before any record is created, so users go into the file out of numeric
  // order; the constant seed repeats that order from run to run.
  UserFileOf10000() {
    for (int i = 0; i < USERS; ++i) names.push_back("CALLER " + std::to_string(i));
    std::mt19937 random(4711);
    std::shuffle(names.begin(), names.end(), random);

    auto file = platform::DosFile::Open(path, platform::Access::ReadWrite,
                                        platform::Sharing::Compatible, true);
    // The header prepared here is passed to every FindOrCreateUser call below, so it must come
    // before the loop.
    userfile::UserFileHeader header = userfile::PrepareUserFileHeader(file);
    for (const std::string& name : names) {
      userfile::NewUserRecord fresh;
      fresh.settings.userName = name;
      userfile::FindOrCreateUser(file, header, name, fresh);
    }
  }
};

// Built on the first call and then reused, so the library can call the benchmark function
// repeatedly without creating 10,000 users again.
UserFileOf10000& Fixture() {
  static UserFileOf10000 fixture;
  return fixture;
}

void BM_FindUserOf10000(benchmark::State& state) {
  UserFileOf10000& fixture = Fixture();
  auto file =
      platform::DosFile::Open(fixture.path, platform::Access::Read, platform::Sharing::Compatible);
  const userfile::UserFileHeader header = userfile::ReadUserFileHeader(file);
  std::mt19937 random(17);
  // Both bounds are inclusive, hence size() - 1; only names that were created are looked up.
  std::uniform_int_distribution<size_t> pick(0, fixture.names.size() - 1);
  int64_t reads = 0, lookups = 0;
  for (auto _ : state) {
    userfile::UserLookup found = userfile::FindUser(file, header, fixture.names[pick(random)]);
    benchmark::DoNotOptimize(found.record);
    reads += found.reads;
    ++lookups;
  }
  // Averages over all look-ups: 130 reads in 10 look-ups give 13. The header was read before the
  // loop and is not counted.
  state.counters["reads_per_lookup"] = double(reads) / double(lookups);
  state.counters["bytes_per_lookup"] = double(reads) * userfile::TREE_PART_LENGTH / double(lookups);
}
BENCHMARK(BM_FindUserOf10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

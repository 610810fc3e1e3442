// Runs a fuzz target without libFuzzer (compilers that have none): every
// file of the seed corpus, then seeded random mutations of them, for a
// bounded number of runs. An input that ends the run (a failed check, a
// crash) is written to failing-input in the current directory.
//
//   reply_packet_fuzz CORPUS_DIR [RUNS]
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const std::string* current = nullptr;

// Keeps the input being run when the run ends abnormally (only
// async-signal-safe calls), then lets the signal take its course.
void KeepFailingInput(int signal) {
  if (current) {
    int fd = open("failing-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ssize_t ignored = write(fd, current->data(), current->size());
      (void)ignored;
      close(fd);
    }
    const char note[] = "fuzz driver: the input is in failing-input\n";
    ssize_t ignored = write(2, note, sizeof note - 1);
    (void)ignored;
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void Run(const std::string& input) {
  current = &input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  current = nullptr;
}

std::string Mutate(std::string input, std::mt19937& rng) {
  auto pick = [&](size_t n) { return n == 0 ? 0 : size_t(rng() % n); };
  switch (rng() % 5) {
    case 0:  // random bytes
      for (int i = int(pick(8)); i >= 0 && !input.empty(); --i)
        input[pick(input.size())] = char(rng());
      break;
    case 1:  // a digit field rewritten
      if (!input.empty()) {
        const char* fields[] = {"0", "-1", "255", "256", "99999", " 3", "1.5", "-32769"};
        std::string f = fields[pick(8)];
        size_t at = pick(input.size());
        input.replace(at, std::min(f.size(), input.size() - at), f);
      }
      break;
    case 2:  // cut
      input.resize(pick(input.size() + 1));
      break;
    case 3:  // a block repeated
      if (input.size() >= 128) input += input.substr(pick(input.size() / 128) * 128, 128);
      break;
    default:  // bytes inserted
      input.insert(pick(input.size() + 1), std::string(pick(200), char(rng())));
      break;
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [RUNS]\n", argv[0]);
    return 2;
  }
  const long runs = argc > 2 ? std::atol(argv[2]) : 20000;
  std::vector<std::string> corpus;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "%s: empty corpus %s\n", argv[0], argv[1]);
    return 2;
  }
  for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
    std::signal(signal, KeepFailingInput);
  for (const std::string& input : corpus) Run(input);
  std::mt19937 rng(20261224);
  for (long run = 0; run < runs; ++run) Run(Mutate(corpus[rng() % corpus.size()], rng));
  std::printf("%zu seeds and %ld mutated inputs ran\n", corpus.size(), runs);
  return 0;
}

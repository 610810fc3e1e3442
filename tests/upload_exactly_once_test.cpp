// Exactly once through the real door: uploads killed (SIGKILL) at chosen
// and at random moments, uploads that run out of disk, and the same packet
// on two nodes at once; afterwards the same packet is sent again and every
// base must check clean with each reply present exactly once.
//
// Kills at a chosen write go through strace's fault injection (the door is
// killed on entry to its K-th pwrite64); without strace those tests skip.
// The full disk is a tmpfs (skipped where mounting is refused).
//
// KORVEX_CRASH_TRIALS, KORVEX_CRASH_REPLIES, KORVEX_CRASH_MODE (write or
// time), KORVEX_CRASH_CONFERENCES (the replies go to this many conferences
// in turn; 1 posts them in batches) and KORVEX_CRASH_SEED make the
// random-kill test the long trial run of scripts/crash-trials.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/base_consistency.h"
#include "testsupport/board_writer.h"
#include "testsupport/reply_packet_writer.h"
#include "testsupport/small_disk.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

constexpr int CONFERENCES = 3;

struct TempDir {
  TempDir() {
    char templ[] = "/tmp/kxonce.XXXXXX";
    path = mkdtemp(templ);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

long EnvNumber(const char* name, long otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : otherwise;
}

// Three conferences of two messages each; the caller reads them all and
// uploads from C:\QWK. With `nodes`, a configuration file per node in
// multinode mode with its own work directory.
BoardPlan Plan() {
  BoardPlan plan;
  plan.caller.registered = {0, 1, 2};
  plan.conferences.resize(CONFERENCES);
  for (int c = 0; c < CONFERENCES; ++c) {
    plan.conferences[size_t(c)].record.name = "CONFERENCE " + std::to_string(c);
    for (int m = 1; m <= 2; ++m) {
      MessagePlan message;
      message.number = m;
      message.text = "message " + std::to_string(m);
      plan.conferences[size_t(c)].messages.push_back(message);
    }
  }
  plan.doorUser.present = true;
  plan.doorUser.protocolLetter = 'Z';
  plan.doorUser.selected = {{0, 1}, {1, 1}, {2, 1}};
  plan.doorConfig.push_back("LOCALREP=C:\\QWK");
  return plan;
}

std::string ReplyText(int i, const std::string& tag) {
  std::string text = "reply " + std::to_string(i) + " of packet " + tag + " ";
  text.resize(150, '.');
  return text;
}

// The board under `root` with KXTEST.REP in C:\QWK: `replies` replies over
// the first `conferences` conferences in turn, every fifth answering a
// message.
void WriteBoardAndPacket(const std::string& root, int replies, const std::string& tag,
                         int nodes = 0, int conferences = CONFERENCES) {
  BoardPaths paths = WriteBoard(root, Plan());
  for (int n = 1; n <= nodes; ++n) {
    std::vector<std::string> lines = Plan().doorConfig;
    lines.push_back("MULTINODE=YES");
    lines.push_back("WORK=C:\\KORVEX\\WORK" + std::to_string(n) + "\\");
    WriteTextLines(paths.doorDir + "/NODE" + std::to_string(n) + ".CFG", lines);
  }
  std::vector<ReplyPlan> plans;
  for (int i = 0; i < replies; ++i) {
    ReplyPlan r;
    r.conference = i % conferences;
    r.subject = "EXACTLY ONCE";
    r.reference = i % 5 == 0 ? 1 + i % 2 : 0;
    r.text = ReplyText(i, tag);
    plans.push_back(r);
  }
  const std::string staging = root + "/staging";
  fs::create_directories(staging);
  fs::create_directories(root + "/QWK");
  WriteFileBytes(staging + "/KXTEST.MSG", ReplyFileBytes("KXTEST", plans));
  ASSERT_TRUE(ZipFiles(root + "/QWK/KXTEST.REP", staging, {"KXTEST.MSG"}));
  fs::remove_all(staging);
}

// Starts the door for a local upload (U, then Q), with `prefix` (strace)
// in front when given; returns its pid.
pid_t StartUpload(const std::string& root, const std::vector<std::string>& prefix = {},
                  const std::string& config = "", std::string output = "") {
  if (output.empty()) output = root + "/door" + config + ".out";
  std::vector<std::string> args = prefix;
  args.push_back(std::string(KORVEX_BIN_DIR) + "/korvex");
  if (!config.empty()) args.push_back(config);
  args.push_back("LOCAL");
  std::cout.flush();
  fflush(nullptr);  // nothing of this process's buffers goes out twice
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir((root + "/KORVEX").c_str()) != 0) _exit(126);
    setenv("KORVEX_DRIVE_C", root.c_str(), 1);
    setenv("PATH", (std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin").c_str(), 1);
    setenv("PCBDOOR", "U;Q", 1);
    FILE* in = freopen("/dev/null", "r", stdin);
    FILE* out = freopen(output.c_str(), "a", stdout);
    if (!in || !out || dup2(fileno(stdout), 2) < 0) _exit(126);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

int Upload(const std::string& root, const std::vector<std::string>& prefix = {}) {
  return Wait(StartUpload(root, prefix));
}

bool ExitedWith(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// What the bases hold after the re-send.
struct Tally {
  std::string unclean;  // the first base that does not check clean
  int lost = 0, twice = 0;
};

Tally Count(const std::string& root, int replies, const std::string& tag) {
  Tally tally;
  std::map<std::string, int> texts;
  for (int c = 0; c < CONFERENCES; ++c) {
    const std::string base = BoardHostPath(
        root, c == 0 ? "C:\\PCB\\MAIN\\MSGS" : "C:\\PCB\\CONF" + std::to_string(c) + "\\MSGS");
    const std::vector<std::string> problems = AppendedBaseProblems(base);
    if (!problems.empty() && tally.unclean.empty()) tally.unclean = base + ": " + problems[0];
    for (const auto& [text, n] : IndexedTexts(base)) texts[text] += n;
  }
  for (int i = 0; i < replies; ++i) {
    int n = texts[ReplyText(i, tag)];
    if (n == 0) ++tally.lost;
    if (n > 1) tally.twice += n - 1;
  }
  return tally;
}

// One pwrite64 of an upload: its file (from the board's root) and how
// strace shows it.
struct Write {
  std::string file;
  std::string shown;
};

// The pwrite64 calls of a whole upload.
std::vector<Write> TraceWrites(const std::string& root) {
  const std::string trace = root + "/trace";
  EXPECT_TRUE(ExitedWith(
      Upload(root, {"strace", "-o", trace, "-e", "trace=pwrite64", "-y", "-s", "0"}), 0));
  std::vector<Write> writes;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    size_t open = line.find('<'), close = line.find('>');
    if (line.rfind("pwrite64(", 0) != 0 || open == std::string::npos || close < open) continue;
    std::string file = line.substr(open + 1, close - open - 1);
    if (file.rfind(root + "/", 0) == 0) file = file.substr(root.size() + 1);
    writes.push_back({file, fs::path(file).filename().string() + line.substr(line.rfind(','))});
  }
  fs::remove(trace);
  return writes;
}

bool HaveStrace() {
  return std::system("strace -o /dev/null -e trace=pwrite64 true >/dev/null 2>&1") == 0;
}

// The door killed on entry to write k (from 1) of the traced upload. The
// kill is counted among the writes to that write's file alone, which keeps
// the count within what strace's injection takes (65535).
int UploadKilledAtWrite(const std::string& root, const std::vector<Write>& writes, size_t k) {
  const std::string& file = writes[k - 1].file;
  long ordinal = 0;
  for (size_t i = 0; i < k; ++i) ordinal += writes[i].file == file;
  return Upload(root, {"strace", "-o", "/dev/null", "-P", root + "/" + file, "-e", "trace=pwrite64",
                       "-e", "inject=pwrite64:signal=SIGKILL:when=" + std::to_string(ordinal)});
}

// One trial: a fresh board, an upload cut off by `cut`, then the same
// packet again on a disk with room.
template <class Cut>
Tally Trial(const std::string& pristine, int replies, const std::string& tag, Cut&& cut) {
  TempDir dir;
  fs::copy(pristine, dir.path, fs::copy_options::recursive);
  cut(dir.path);
  EXPECT_TRUE(ExitedWith(Upload(dir.path), 0)) << "the re-send did not end normally";
  return Count(dir.path, replies, tag);
}

TEST(UploadKill, AtEveryWriteOfARepliesThenTheSamePacketAgainPostsEachOnce) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  constexpr int REPLIES = 120;
  TempDir pristine;
  WriteBoardAndPacket(pristine.path, REPLIES, "A");
  std::vector<Write> writes;
  {
    TempDir dry;
    fs::copy(pristine.path, dry.path, fs::copy_options::recursive);
    writes = TraceWrites(dry.path);
  }
  ASSERT_GT(writes.size(), size_t(REPLIES));
  // Two replies' worth of writes from the middle of the upload: every point
  // of a post (before its history entry, inside the append, between the
  // post and its history mark, the replied mark) and between two replies.
  const size_t perReply = writes.size() / REPLIES;
  const size_t from = writes.size() / 2;
  for (size_t k = from; k < from + 2 * perReply + 2; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " +
                 std::to_string(writes.size()) + ": " + writes[k - 1].shown);
    Tally t = Trial(pristine.path, REPLIES, "A", [&](const std::string& root) {
      int status = UploadKilledAtWrite(root, writes, k);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    });
    EXPECT_EQ(t.unclean, "");
    EXPECT_EQ(t.lost, 0);
    EXPECT_EQ(t.twice, 0);
  }
}

// Replies into one conference go in batches: a kill at every write of an
// upload of three batches (inside each batch's history entries, blocks,
// index entries, base header, settling and replied marks, and between the
// batches), then the same packet again.
TEST(UploadKill, AtEveryWriteOfBatchedRepliesThenTheSamePacketAgainPostsEachOnce) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  constexpr int REPLIES = 600;
  TempDir pristine;
  WriteBoardAndPacket(pristine.path, REPLIES, "B", 0, 1);
  std::vector<Write> writes;
  {
    TempDir dry;
    fs::copy(pristine.path, dry.path, fs::copy_options::recursive);
    writes = TraceWrites(dry.path);
  }
  ASSERT_FALSE(writes.empty());
  ASSERT_LT(writes.size(), size_t(REPLIES)) << "the replies were not batched";
  for (size_t k = 1; k <= writes.size(); ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " +
                 std::to_string(writes.size()) + ": " + writes[k - 1].shown);
    Tally t = Trial(pristine.path, REPLIES, "B", [&](const std::string& root) {
      int status = UploadKilledAtWrite(root, writes, k);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    });
    EXPECT_EQ(t.unclean, "");
    EXPECT_EQ(t.lost, 0);
    EXPECT_EQ(t.twice, 0);
  }
}

// Random kills: in CI a few seeded ones at random writes of a 2,000-reply
// upload; scripts/crash-trials runs 50 for each packet size, by write or
// at random moments in time.
TEST(UploadKill, AtRandomMomentsThenTheSamePacketAgainPostsEachOnce) {
  const std::string mode =
      std::getenv("KORVEX_CRASH_MODE") ? std::getenv("KORVEX_CRASH_MODE") : "write";
  if (mode == "write" && !HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  const int replies = int(EnvNumber("KORVEX_CRASH_REPLIES", 2000));
  const int trials = int(EnvNumber("KORVEX_CRASH_TRIALS", 6));
  const int conferences =
      std::clamp(int(EnvNumber("KORVEX_CRASH_CONFERENCES", CONFERENCES)), 1, CONFERENCES);
  std::mt19937 random(uint32_t(EnvNumber("KORVEX_CRASH_SEED", 20261226)));
  TempDir pristine;
  WriteBoardAndPacket(pristine.path, replies, "R", 0, conferences);

  // The length of a whole upload: in writes, or in time.
  std::vector<Write> writes;
  double seconds = 0;
  {
    TempDir dry;
    fs::copy(pristine.path, dry.path, fs::copy_options::recursive);
    if (mode == "write") {
      writes = TraceWrites(dry.path);
      ASSERT_FALSE(writes.empty());
    } else {
      auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(ExitedWith(Upload(dry.path), 0));
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  int killed = 0, midway = 0, lost = 0, twice = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int trial = 0; trial < trials; ++trial) {
    int postedBeforeResend = 0;
    Tally t = Trial(pristine.path, replies, "R", [&](const std::string& root) {
      int status;
      if (mode == "write") {
        status = UploadKilledAtWrite(
            root, writes, std::uniform_int_distribution<size_t>(1, writes.size())(random));
      } else {
        pid_t pid = StartUpload(root);
        std::this_thread::sleep_for(std::chrono::duration<double>(
            std::uniform_real_distribution<double>(0, seconds)(random)));
        kill(pid, SIGKILL);
        status = Wait(pid);
      }
      if (WIFSIGNALED(status)) ++killed;
      Tally before = Count(root, replies, "R");
      postedBeforeResend = replies - before.lost;
    });
    if (postedBeforeResend > 0 && postedBeforeResend < replies) ++midway;
    EXPECT_EQ(t.unclean, "") << "trial " << trial;
    lost += t.lost;
    twice += t.twice;
  }
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "crash trials (" << mode << "): " << trials << " uploads of " << replies
            << " replies into " << conferences
            << (conferences == 1 ? " conference, " : " conferences, ") << killed << " killed, "
            << midway << " cut off while posting; " << lost << " replies lost, " << twice
            << " posted twice; " << took << " s\n";
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(twice, 0);
}

// A disk that runs full at 20 points of a 3,000-reply upload: each time a
// fatal ending with every base clean, and on a disk with room again the same
// packet posts every reply exactly once. The 20 uploads run at once (each
// ends with the fatal path's pause).
TEST(UploadDiskFull, AtTwentyPointsThenTheSamePacketOnADiskWithRoom) {
  constexpr int REPLIES = 3000, POINTS = 20;
  constexpr uint64_t DISK = 64 << 20, PAGE = 4096;
  TempDir pristine;
  WriteBoardAndPacket(pristine.path, REPLIES, "F");
  // Unpacked, the reply file: the room the upload needs before its first
  // post (it stays in the work directory until the next packet).
  const uint64_t replyFile = (uint64_t(REPLIES) * 3 * 128 + 128 + PAGE - 1) / PAGE * PAGE;
  const uint64_t unpacked = replyFile + 2 * PAGE;
  uint64_t growth = 0;  // what the posts add
  {
    SmallDisk disk(DISK);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    fs::copy(pristine.path, disk.path(), fs::copy_options::recursive);
    const uint64_t before = disk.FreeBytes();
    ASSERT_TRUE(ExitedWith(Wait(StartUpload(disk.path(), {}, "", pristine.path + "/shown")), 0));
    growth = before - disk.FreeBytes() - replyFile;
    ASSERT_EQ(Count(disk.path(), REPLIES, "F").lost, 0);
  }
  std::vector<std::unique_ptr<SmallDisk>> disks;
  std::vector<pid_t> doors;
  auto Shown = [&](int i) { return pristine.path + "/shown" + std::to_string(i); };
  for (int i = 0; i < POINTS; ++i) {
    disks.push_back(std::make_unique<SmallDisk>(DISK));
    SmallDisk& disk = *disks.back();
    ASSERT_TRUE(disk.mounted()) << disk.why();
    fs::copy(pristine.path, disk.path(), fs::copy_options::recursive);
    const uint64_t room = unpacked + (2 * uint64_t(i) + 1) * growth / (2 * POINTS);
    ASSERT_TRUE(disk.LeaveFree(room / PAGE * PAGE));
    // The screen goes to the disk with room.
    doors.push_back(StartUpload(disk.path(), {}, "", Shown(i)));
  }
  int fatal = 0;
  for (int i = 0; i < POINTS; ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    const int status = Wait(doors[size_t(i)]);
    EXPECT_TRUE(ExitedWith(status, 0) || ExitedWith(status, 1)) << status;
    const std::string shown = ReadFileBytes(Shown(i));
    if (shown.find("Fatal Error  61 writing message") != std::string::npos) ++fatal;
    EXPECT_EQ(Count(disks[size_t(i)]->path(), REPLIES, "F").unclean, "");
    disks[size_t(i)]->RemoveFiller();
    doors[size_t(i)] = StartUpload(disks[size_t(i)]->path(), {}, "", Shown(i));
  }
  // Nearly every point falls inside the posting.
  EXPECT_GE(fatal, POINTS - 2);
  for (int i = 0; i < POINTS; ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    EXPECT_TRUE(ExitedWith(Wait(doors[size_t(i)]), 0));
    Tally t = Count(disks[size_t(i)]->path(), REPLIES, "F");
    EXPECT_EQ(t.unclean, "");
    EXPECT_EQ(t.lost, 0);
    EXPECT_EQ(t.twice, 0);
  }
}

// The same packet on two nodes at once (a reader that re-sent it while the
// first upload still ran): every reply posted by exactly one of them. Over
// three conferences each reply is a post of its own; into one conference
// the two nodes' batches take turns.
void UploadTwiceOnTwoNodes(int conferences) {
  constexpr int REPLIES = 5000;
  TempDir board;
  WriteBoardAndPacket(board.path, REPLIES, "N", 2, conferences);
  const std::string main = BoardHostPath(board.path, "C:\\PCB\\MAIN\\MSGS");
  const uintmax_t before = fs::file_size(main);
  pid_t node1 = StartUpload(board.path, {}, "NODE1.CFG");
  // The second node starts once the first is posting.
  for (int waits = 0; fs::file_size(main) == before && waits < 50000; ++waits)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  pid_t node2 = StartUpload(board.path, {}, "NODE2.CFG");
  int status = 0;
  EXPECT_EQ(waitpid(node1, &status, WNOHANG), 0) << "the first node ended too soon";
  EXPECT_TRUE(ExitedWith(Wait(node1), 0));
  EXPECT_TRUE(ExitedWith(Wait(node2), 0));
  Tally t = Count(board.path, REPLIES, "N");
  EXPECT_EQ(t.unclean, "");
  EXPECT_EQ(t.lost, 0);
  EXPECT_EQ(t.twice, 0);
  const std::string shown = ReadFileBytes(board.path + "/doorNODE2.CFG.out");
  EXPECT_NE(shown.find("(duplicate, not posted)"), std::string::npos);
}

TEST(UploadTwice, OnTwoNodesAtOncePostsEachReplyOnce) {
  UploadTwiceOnTwoNodes(CONFERENCES);
}

TEST(UploadTwice, OnTwoNodesAtOnceInBatchesIntoOneConferencePostsEachReplyOnce) {
  UploadTwiceOnTwoNodes(1);
}

}  // namespace

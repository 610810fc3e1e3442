// The Zmodem peer against the sample board's transfer batch files: KXSZ
// sends over a pseudo-terminal line to rz on the caller's side, KXRZ.BAT
// receives from sz there, by device path and by inherited descriptor.
#include "testsupport/zmodem_peer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/test_temp_dir.h"
#include "testsupport/file_bytes.h"

namespace testsupport {
namespace {

using platform::testing::TempDir;

std::string Sample(const char* name) {
  return std::string(KORVEX_SAMPLE_DIR) + "/door/" + name;
}

// Every byte value, Zmodem's control characters included.
std::string Packet(size_t size) {
  std::string bytes;
  unsigned seed = 11;
  while (bytes.size() < size) {
    seed = seed * 1103515245 + 12345;
    bytes += char(seed >> 16);
  }
  return bytes;
}

PtyProcessOptions Batch(const char* name, std::vector<std::string> args,
                        PtyProcessOptions::LineMode line) {
  PtyProcessOptions options;
  options.program = Sample(name);
  options.args = std::move(args);
  options.line = line;
  return options;
}

TEST(ZmodemPeer, SendBatchDeliversThePacketToTheCaller) {
  for (auto mode : {PtyProcessOptions::LINE_PATH, PtyProcessOptions::LINE_FD}) {
    TempDir dir;
    std::filesystem::create_directory(dir / "caller");
    const std::string packet = Packet(300000);
    WriteFileBytes(dir / "MYBBS.QWK", packet);
    PtyProcess door(Batch("KXSZ", {"1", dir / "MYBBS.QWK"}, mode));
    ZmodemPeer rz = ZmodemPeer::Receive(door, dir / "caller");
    ExitStatus received = rz.Wait(60);
    EXPECT_TRUE(received.ended && received.code == 0) << received.code << rz.Log();
    ExitStatus sent = door.WaitExit(30);
    EXPECT_TRUE(sent.ended && !sent.signalled && sent.code == 0) << sent.code;
    EXPECT_TRUE(ReadFileBytes(dir / "caller/MYBBS.QWK") == packet) << "mode " << mode;
  }
}

TEST(ZmodemPeer, ReceiveBatchStoresTheUploadInItsDirectoryOnly) {
  for (auto mode : {PtyProcessOptions::LINE_PATH, PtyProcessOptions::LINE_FD}) {
    TempDir dir;
    std::filesystem::create_directories(dir / "work");
    std::filesystem::create_directories(dir / "caller/sub");
    const std::string reply = Packet(50000);
    WriteFileBytes(dir / "caller/sub/MYBBS.REP", reply);
    PtyProcessOptions options = Batch("KXRZ.BAT", {"1"}, mode);
    options.workDir = dir / "work";
    PtyProcess door(options);
    ZmodemPeer sz = ZmodemPeer::Send(door, dir / "caller/sub/MYBBS.REP");
    ExitStatus sent = sz.Wait(60);
    EXPECT_TRUE(sent.ended && sent.code == 0) << sent.code << sz.Log();
    ExitStatus received = door.WaitExit(30);
    EXPECT_TRUE(received.ended && received.code == 0) << received.code;
    EXPECT_TRUE(ReadFileBytes(dir / "work/MYBBS.REP") == reply) << "mode " << mode;
  }
}

// A caller's program that offers a name with directories in it gets nothing
// stored outside the work directory, and a file already there stays as it
// is; the batch file then reports failure.
TEST(ZmodemPeer, ReceiveBatchRefusesNamesOutsideItsDirectoryAndKeepsFiles) {
  struct Case {
    const char* what;
    std::string offered;  // relative to the test directory
    std::vector<std::string> args;
  } cases[] = {
      {"climbing name", "work/../EVIL.REP", {"--full-path"}},
      {"absolute name", "EVIL.REP", {"--full-path"}},
      {"file already there", "work/KEEP.REP", {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::create_directories(dir / "work");
    WriteFileBytes(dir / "EVIL.REP", "evil");
    WriteFileBytes(dir / "work/KEEP.REP", "kept");
    PtyProcessOptions options = Batch("KXRZ.BAT", {"1"}, PtyProcessOptions::LINE_FD);
    options.workDir = dir / "work";
    PtyProcess door(options);
    std::string offered = c.offered == "work/KEEP.REP" ? dir / "caller/KEEP.REP" : dir / c.offered;
    if (c.offered == "work/KEEP.REP") WriteFileBytes(offered, "replaced");
    ZmodemPeer sz = ZmodemPeer::Send(door, offered, c.args);
    sz.Wait(60);
    ExitStatus received = door.WaitExit(30);
    EXPECT_TRUE(received.ended) << c.what;
    EXPECT_NE(received.code, 0) << c.what;
    EXPECT_EQ(ReadFileBytes(dir / "EVIL.REP"), "evil") << c.what;
    EXPECT_EQ(ReadFileBytes(dir / "work/KEEP.REP"), "kept") << c.what;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "work"))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"KEEP.REP"}) << c.what;
  }
}

// The caller drops the line in the middle of a transfer, either way: the
// batch file on the door's side reports failure.
TEST(ZmodemPeer, CallerDroppingTheLineFailsTheTransfer) {
  for (bool download : {true, false}) {
    TempDir dir;
    std::filesystem::create_directories(dir / "caller");
    std::filesystem::create_directories(dir / "work");
    const std::string file = dir / (download ? "MYBBS.QWK" : "caller/MYBBS.REP");
    WriteFileBytes(file, Packet(40 << 20));
    PtyProcessOptions options = download ? Batch("KXSZ", {"1", file}, PtyProcessOptions::LINE_FD)
                                         : Batch("KXRZ.BAT", {"1"}, PtyProcessOptions::LINE_FD);
    options.workDir = dir / "work";
    PtyProcess door(options);
    ZmodemPeer peer =
        download ? ZmodemPeer::Receive(door, dir / "caller") : ZmodemPeer::Send(door, file);
    ASSERT_TRUE(peer.WaitForProgress(64 << 10)) << peer.Log();
    peer.HangUp();
    ExitStatus status = door.WaitExit(60);
    ASSERT_TRUE(status.ended) << (download ? "download" : "upload");
    EXPECT_TRUE(status.signalled || status.code != 0) << (download ? "download" : "upload");
  }
}

}  // namespace
}  // namespace testsupport

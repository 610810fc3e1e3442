// The writer thread of small whole files: every file whole and in place,
// and a file that cannot be written reported once, then written with the
// ones queued after it.
#include "platform/background_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/test_temp_dir.h"
#include "testsupport/write_faults.h"

namespace platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string Name(int i) {
  std::string digits = "00" + std::to_string(i);
  return digits.substr(digits.size() - 3) + ".NDX";
}

// Bytes of a different length for each file.
std::string Content(int i) {
  return std::string(size_t(1 + i % 7) * 5, char('A' + i % 26));
}

TEST(BackgroundWriter, WritesEveryFileWholeAndCutsALeftOverOne) {
  TempDir dir;
  WriteFile(dir / Name(2), std::string(4000, 'x'));
  BackgroundWriter writer;
  for (int i = 0; i < 300; ++i) writer.Write(dir / Name(i), Content(i));
  writer.Finish();
  for (int i = 0; i < 300; ++i) ASSERT_EQ(ReadFile(dir / Name(i)), Content(i)) << Name(i);
  // Used again after Finish, as the next packet of the session would.
  writer.Write(dir / "PERSONAL.NDX", "12345");
  writer.Finish();
  EXPECT_EQ(ReadFile(dir / "PERSONAL.NDX"), "12345");
}

// A file that cannot be made (a directory in its place) or whose write
// fails: its error comes once, naming the file; the retried call writes it
// and every file queued after it, in order.
TEST(BackgroundWriter, AFailedFileIsReportedOnceThenWrittenWithTheRest) {
  for (const bool openFails : {true, false}) {
    SCOPED_TRACE(openFails ? "the open fails" : "the write fails");
    TempDir dir;
    if (openFails) std::filesystem::create_directory(dir / Name(5));
    testsupport::ScopedWriteFault fault(openFails ? "" : "fail:1:" + Name(5));
    BackgroundWriter writer;
    for (int i = 0; i < 10; ++i) writer.Write(dir / Name(i), Content(i));
    std::string error;
    try {
      writer.Finish();
    } catch (const DosError& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(Name(5)), std::string::npos) << error;
    if (openFails) std::filesystem::remove(dir / Name(5));
    // Queued after the failure: written by the caller's own call.
    writer.Write(dir / Name(10), Content(10));
    writer.RaiseFailure();
    writer.Finish();
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(ReadFile(dir / Name(i)), Content(i)) << Name(i);
  }
}

// A writer that goes with files still queued (the program is ending) stops
// its thread and leaves no file half written.
TEST(BackgroundWriter, GoingWithFilesQueuedLeavesEachWholeOrAbsent) {
  TempDir dir;
  {
    BackgroundWriter writer;
    for (int i = 0; i < 200; ++i) writer.Write(dir / Name(i), Content(i));
  }
  for (int i = 0; i < 200; ++i) {
    if (!testing::Exists(dir / Name(i))) continue;
    EXPECT_EQ(ReadFile(dir / Name(i)), Content(i)) << Name(i);
  }
}

}  // namespace
}  // namespace platform

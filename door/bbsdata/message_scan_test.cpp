// The scan's reader against the plain ReadMessage, message by message, on
// bases larger than its read window, and with one set of buffers carried
// from base to base as a whole packet scan carries it.
#include "door/bbsdata/message_scan.h"

#include <gtest/gtest.h>

#include "door/bbsdata/message_base.h"
#include "door/bbsdata/message_writer.h"
#include "platform/error_policy.h"
#include "platform/test_temp_dir.h"
#include "testsupport/fake_clock.h"
#include "testsupport/file_bytes.h"
#include "testsupport/message_base_writer.h"
#include "testsupport/write_faults.h"

namespace {

struct GiveUp : platform::ErrorPolicy {
  void StatementFailed(const platform::DosError&, int) override { throw; }
  void OpenRefused(const platform::DosError&, int) override { throw; }
};

// Messages of 1 to 40 blocks, one of the largest size (255 blocks), and
// every 50th without an index entry; numbered from `low`.
std::vector<testsupport::MessagePlan> Messages(int count, int32_t low, uint32_t seed) {
  std::vector<testsupport::MessagePlan> out;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245 + 12345;
    testsupport::MessagePlan m;
    m.number = low + i;
    m.subject = "M" + std::to_string(m.number);
    size_t blocks = i == count / 3 ? 254 : (seed >> 16) % 40;
    m.text.assign(blocks * 128, char('a' + i % 26));
    if (!m.text.empty()) m.text[0] = char('0' + i % 10);
    m.indexed = i % 50 != 49;
    out.push_back(std::move(m));
  }
  return out;
}

// Reads m from `from` to the last message with the scan reader and checks
// each against ReadMessage on a second opening of the same base.
void ExpectSameAsReadMessage(const std::string& path, int32_t from, ScanBuffers& buffers) {
  GiveUp policy;
  std::string missing;
  MessageBase scanned, plain;
  const platform::DataAccess access{false, platform::SystemClock(), policy};
  ASSERT_TRUE(OpenMessageBase(scanned, path, access, missing));
  ASSERT_TRUE(OpenMessageBase(plain, path, access, missing));
  MessageScanReader reader(scanned.messages, scanned.index, scanned.lowMessage, buffers,
                           scanned.highMessage);
  int found = 0;
  for (int32_t m = from; m <= scanned.highMessage; ++m) {
    MessageLocation at = reader.Read(m, scanned.header, scanned.text);
    int32_t asked = m;
    MessageLocation expected = ReadMessage(plain, asked, policy);
    ASSERT_EQ(at.position, expected.position) << path << " message " << m;
    if (at.position == 0) continue;
    ++found;
    ASSERT_EQ(scanned.header, plain.header) << path << " message " << m;
    ASSERT_EQ(scanned.text, plain.text) << path << " message " << m;
  }
  EXPECT_GT(found, 0);
  // Far fewer reads than messages: the window serves many at a time.
  EXPECT_LT(reader.readCalls, found / 4 + 4);
}

TEST(MessageScanReader, ReadsWhatReadMessageReadsAcrossBasesAndRefills) {
  platform::testing::TempDir dir;
  // About 3 MB: the window is refilled, growing to its full size.
  const std::string large = dir / "LARGE";
  testsupport::WriteMessageBase(large, 1, Messages(1500, 1, 7));
  const std::string small = dir / "SMALL";
  testsupport::WriteMessageBase(small, 100, Messages(30, 100, 9));

  ScanBuffers buffers;
  ExpectSameAsReadMessage(large, 1, buffers);
  // The same buffers on the next base: nothing of the first one shows.
  ExpectSameAsReadMessage(small, 100, buffers);
  // From the middle of the large base, as a caller with a pointer there.
  ExpectSameAsReadMessage(large, 900, buffers);
}

// The scan's marks, taken in the window and written back a window at a
// time, leave the bytes that marking each message on its own leaves; a
// write of them that fails leaves the base as it was, and the read done
// again writes them.
TEST(MessageScanReader, WindowMarksLeaveWhatOneMarkAtATimeLeaves) {
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing);
    platform::testing::TempDir dir;
    const std::string scanned = dir / "SCANNED", single = dir / "SINGLE";
    testsupport::WriteMessageBase(scanned, 1, Messages(1500, 1, 7));
    testsupport::WriteMessageBase(single, 1, Messages(1500, 1, 7));
    const std::string original = testsupport::ReadFileBytes(scanned);
    GiveUp policy;
    testsupport::FakeClock clock;
    std::string missing;
    MessageBase a, b;
    ASSERT_TRUE(OpenMessageBase(a, scanned, {false, clock, policy}, missing));
    ASSERT_TRUE(OpenMessageBase(b, single, {false, clock, policy}, missing));
    ScanBuffers buffers;
    MessageScanReader reader(a.messages, a.index, a.lowMessage, buffers, a.highMessage);
    testsupport::ScopedWriteFault fault(failing ? "fail:1:SCANNED" : "");
    bool struck = false;
    for (int32_t m = 1; m <= a.highMessage; ++m) {
      MessageLocation at;
      try {
        at = reader.Read(m, a.header);
      } catch (const platform::DosError&) {
        ASSERT_TRUE(failing);
        ASSERT_FALSE(struck);
        struck = true;
        EXPECT_EQ(testsupport::ReadFileBytes(scanned), original);
        at = reader.Read(m, a.header);
      }
      if (at.position == 0 || m % 3 != 0) continue;
      reader.MarkReceived(at, clock);
      MarkReceived(b, false, m, clock, policy);
    }
    reader.WriteMarks();
    EXPECT_EQ(struck, failing);
    EXPECT_NE(testsupport::ReadFileBytes(scanned), original);
    EXPECT_EQ(testsupport::ReadFileBytes(scanned), testsupport::ReadFileBytes(single));
  }
}

}  // namespace

// Hostile reply files, seeded and randomized: whatever the bytes, the door
// neither crashes nor leaves a base half-written, posts only where the
// caller may read, and keeps every pointer it did not mean to move.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "door/replies/reply_test_util.h"

namespace {

using namespace replytest;
namespace ts = testsupport;
namespace fs = std::filesystem;

// A packet of a few plausible replies, then damaged at random places.
std::string RandomPacket(std::mt19937& rng) {
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const char* words[] = {"ADD", "DROP", "RESET", "NEWS", "BLTS", "OWN", "DELUXE", "FILES", "HI"};
  const char* args[] = {"", "ON", "OFF", "-5", "99999999999", "X", "0", "-2147483649"};
  const char* tos[] = {"ALL", "KORVEX", "ZIDAZODO", "SYSOP", "korvex"};
  std::vector<ts::ReplyPlan> replies;
  for (int i = pick(6); i >= 0; --i) {
    ts::ReplyPlan r;
    r.conference = pick(9) - 1;
    r.toName = tos[pick(5)];
    r.subject = std::string(words[pick(9)]) + " " + args[pick(8)];
    if (pick(4) == 0) r.subject = "NE:" + r.subject;
    r.reference = pick(14) - 2;
    r.text = std::string(size_t(pick(400)), char('a' + pick(26)));
    r.status = "* -+"[pick(4)];
    r.echoMark = pick(2) ? '*' : ' ';
    if (pick(5) == 0) r.conferenceField = std::to_string(int64_t(rng()) - (int64_t(1) << 31));
    replies.push_back(r);
  }
  std::string bytes = ts::ReplyFileBytes(BBSID, replies);
  // Damage: random bytes anywhere past the BBS ID block, a random blocks
  // field, a cut at a random length.
  for (int i = pick(6); i > 0 && bytes.size() > 128; --i)
    bytes[128 + size_t(pick(int(bytes.size() - 128)))] = char(rng());
  if (pick(3) == 0 && bytes.size() >= 256) {
    const std::string fields[] = {"0", "-3", "256", "9999", "  2", "1e9", "", "65536", "32767"};
    std::string field = fields[pick(9)];
    field.resize(6, ' ');
    size_t header = 128 * size_t(1 + pick(int(bytes.size() / 128 - 1)));
    bytes.replace(header + 116, 6, field);
  }
  if (pick(3) == 0) bytes.resize(size_t(pick(int(bytes.size()) + 1)));
  return bytes;
}

// Every message the index names lies whole within its message file, and the
// file is whole blocks: nothing half-written.
void ExpectWholeBase(const std::string& base) {
  const std::string bytes = ts::ReadFileBytes(base);
  ASSERT_EQ(bytes.size() % 128, 0u) << base;
  ts::StoredBaseHeader h = ts::ReadStoredBaseHeader(base);
  for (int32_t m = h.lowMessage; m <= h.highMessage && m > 0; ++m) {
    int32_t block = ts::ReadStoredIndexEntry(base + ".NDX", m - h.lowMessage);
    ASSERT_GT(block, 1) << base << " #" << m;
    ts::StoredMessage message = ts::ReadStoredMessage(base, block);
    ASSERT_EQ(message.number, m) << base;
    ASSERT_GE(message.blockCount, 1);
    ASSERT_LE(int64_t(block - 1 + message.blockCount) * 128, int64_t(bytes.size())) << base;
  }
}

TEST(HostileReplyPackets, SeededRandomPacketsKeepBasesWholeAndPointersSafe) {
  ReplyBoard b;
  b.Start();
  const std::string secret = ts::ReadFileBytes(b.Base(IN_SECRET));
  std::mt19937 rng(20261224);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    const LastReadTable before = b.door().lastRead;
    const std::string packet = RandomPacket(rng);
    ASSERT_EQ(b.InsertBytes(packet), -1);
    b.Screen();
    // Pointers move only in conferences a control message named.
    for (size_t k = 7; k <= MAX_CONFERENCE_NUMBER; ++k) ASSERT_EQ(b.door().lastRead[k], before[k]);
    for (size_t k = 0; k < b.door().lastRead.size(); ++k) ASSERT_GE(b.door().lastRead[k], 0);
  }
  int posted = 0;
  for (int conference : {IN_MAIN, IN_ECHO, IN_FORCED, IN_FIVE}) {
    ExpectWholeBase(b.Base(conference));
    posted += ts::ReadStoredBaseHeader(b.Base(conference)).highMessage;
  }
  EXPECT_GT(posted, 60);  // the packets were mostly posted, not all refused
  // Never posted where the caller may not read.
  EXPECT_EQ(ts::ReadFileBytes(b.Base(IN_SECRET)), secret);
  // Nothing written outside the board's and the door's files.
  for (const auto& entry : fs::recursive_directory_iterator(b.paths.root)) {
    const std::string p = entry.path().string();
    EXPECT_TRUE(p.find("/PCB") != std::string::npos || p.find("/KORVEX") != std::string::npos) << p;
  }
}

}  // namespace

// Damaged message bases, seeded at random: headers with numbers at the edges
// of their range, index entries pointing anywhere, files cut short. Reading,
// the date search, posting and the replied mark must end cleanly (a fatal
// ending is fine) without a crash, a sanitizer report or a hang.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "door/bbsdata/mbf.h"
#include "door/bbsdata/message_base.h"
#include "door/bbsdata/message_writer.h"
#include "door/session/board_data_test_util.h"
#include "platform/bytes.h"
#include "testsupport/door_harness.h"
#include "testsupport/message_base_writer.h"

namespace {

using bbsdata_test::WriteFile;

std::string Mbf(int32_t value) {
  auto b = testsupport::MbfOfWhole(value);
  return std::string(reinterpret_cast<const char*>(b.data()), 4);
}

// 2^31 and -2^31 as MbfSingle: the edges a 32-bit number can read as.
const std::string MBF_MINUS_2_31("\x00\x00\x80\xA0", 4);
const std::string MBF_PLUS_2_31("\x00\x00\x00\xA0", 4);  // one above INT32_MAX
// +-(2^31 - 128), the largest 32-bit numbers the format holds.
const std::string MBF_TOP("\xFF\xFF\x7F\x9F", 4);
const std::string MBF_BOTTOM("\xFF\xFF\xFF\x9F", 4);

struct RawBase {
  std::string messages;  // the whole message file
  std::string index;     // the whole .NDX file
};

// A door whose current conference's base holds `raw`.
struct BaseDoor : bbsdata_test::BaseDoor {
  explicit BaseDoor(const RawBase& raw) {
    door.catalogue.entries[115] = "Bad date!";
    WriteFile(path, raw.messages);
    WriteFile(path + ".NDX", raw.index);
  }
};

// Outcome of one operation: returned normally or ended the door.
enum class Ended { Returned, Exit };

template <class Body>
Ended Run(BaseDoor& b, Body body) {
  int code = b.h.RunUntilExit(body);
  EXPECT_TRUE(code == -1 || code == 1) << code;
  return code == -1 ? Ended::Returned : Ended::Exit;
}

// Every read operation on one base; posting only where the index slot of the
// new message lies near the index (a damaged header may ask for a slot
// gigabytes out, which is a file write the system allows).
void Exercise(const RawBase& raw, bool post) {
  {
    BaseDoor b(raw);
    if (Run(b, [&] { ASSERT_TRUE(OpenMessageBase(b.door)); }) == Ended::Exit) return;
    MessageBase& base = b.door.base;
    std::vector<int64_t> numbers = {0,
                                    1,
                                    -1,
                                    INT32_MIN,
                                    INT32_MAX,
                                    base.lowMessage,
                                    int64_t(base.lowMessage) - 1,
                                    base.highMessage,
                                    int64_t(base.highMessage) + 1,
                                    LastIndexedMessage(b.door.base, b.door.errorPolicy)};
    for (int64_t n : numbers) {
      if (n < INT32_MIN || n > INT32_MAX) continue;
      int32_t m = int32_t(n);
      if (Run(b, [&] { ReadMessage(b.door.base, m, b.door.errorPolicy); }) == Ended::Exit) return;
      if (m != 0) {
        EXPECT_EQ(base.text.size(), size_t(base.header.blockCount - 1) * MESSAGE_BLOCK);
      }
    }
  }
  {
    BaseDoor b(raw);
    int16_t error = 7;
    if (Run(b, [&] { FindLastByDate(b.door, "06-15-93", error); }) == Ended::Returned) {
      EXPECT_EQ(error, 0);
    }
  }
  if (!post) return;
  BaseDoor b(raw);
  if (Run(b, [&] { ASSERT_TRUE(OpenMessageBase(b.door)); }) == Ended::Exit) return;
  MessageHeader& h = b.door.base.newHeader;
  h = MessageHeader{};
  h.reference = b.door.base.highMessage;
  h.activeFlag = MESSAGE_ACTIVE;
  b.door.base.newText = std::string(300, 'r');
  Run(b, [&] { AppendMessage(b.door); });
}

// A base whose header and index hold the given numbers and entries over
// `messageBlocks` blocks of well-formed messages.
RawBase Base(const std::string& high, const std::string& low,
             const std::vector<std::string>& entries, int messageBlocks = 2) {
  RawBase raw;
  raw.messages = high + low + Mbf(messageBlocks) + std::string(116, '\0');
  for (int i = 0; i < messageBlocks; ++i) {
    std::string block(128, ' ');
    block[testsupport::MH_BLOCKS] = 1;
    block.replace(testsupport::MH_DATE, 8, "01-01-93");
    raw.messages += block;
  }
  for (const std::string& e : entries) raw.index += e;
  return raw;
}

// Cases the random pass found, kept as they were reduced.
TEST(MessageBaseRobust, NamedCases) {
  struct Case {
    const char* name;
    RawBase raw;
    bool post;
  } cases[] = {
      // lowMessage -2^31 with an empty index: the last indexed number lay
      // one below the 32-bit range and wrapped to 2^31 - 1, so the date
      // search walked four thousand million numbers.
      {"lowest low, empty index", Base(Mbf(5), MBF_MINUS_2_31, {}), false},
      {"lowest low, one entry", Base(Mbf(5), MBF_MINUS_2_31, {Mbf(2)}), false},
      {"highest high, lowest low", Base(MBF_TOP, MBF_MINUS_2_31, {}), false},
      {"numbers beyond 32 bits read as 0", Base(MBF_PLUS_2_31, MBF_PLUS_2_31, {Mbf(2)}), true},
      {"low above high", Base(Mbf(3), Mbf(9), {Mbf(2), Mbf(3)}), true},
      {"entry at the last block's end", Base(Mbf(2), Mbf(1), {Mbf(2), Mbf(4)}), true},
      {"entry pointing far beyond the file", Base(Mbf(1), Mbf(1), {Mbf(16777216)}), true},
      {"index cut inside an entry", Base(Mbf(2), Mbf(1), {Mbf(2), std::string("\x00\x00", 2)}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exercise(c.raw, c.post);
  }
}

// An MbfSingle from a pool that favours the edges, or four random bytes.
std::string PickNumber(std::mt19937& rng) {
  static const std::vector<std::string> pool = {
      Mbf(0),       Mbf(1),        Mbf(2),         Mbf(-1),
      Mbf(3),       Mbf(16777216), MBF_MINUS_2_31, MBF_PLUS_2_31,
      Mbf(-100000), MBF_TOP,       MBF_BOTTOM,     std::string("\x00\x00\x00\xFF", 4),
  };
  std::uniform_int_distribution<int> kind(0, 9);
  int k = kind(rng);
  if (k < 4) return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
  if (k < 6) {
    std::string bytes(4, '\0');
    for (char& c : bytes) c = char(rng());
    return bytes;
  }
  return Mbf(std::uniform_int_distribution<int32_t>(-3, 40)(rng));
}

RawBase RandomBase(std::mt19937& rng) {
  RawBase raw;
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  raw.messages = PickNumber(rng) + PickNumber(rng) + PickNumber(rng);
  raw.messages += std::string(116, char(pick(0, 255)));
  int blocks = pick(0, 12);
  for (int i = 0; i < blocks; ++i) {
    std::string block(128, ' ');
    if (pick(0, 4) == 0) {
      for (char& c : block) c = char(rng());
    } else {
      block[testsupport::MH_BLOCKS] = char(pick(0, 5) == 0 ? pick(0, 255) : pick(0, 3));
      std::string date = pick(0, 3) == 0
                             ? std::string("\xFF\x00-3x-\x01", 7)
                             : "0" + std::to_string(pick(1, 9)) + "-1" +
                                   std::to_string(pick(0, 9)) + "-9" + std::to_string(pick(0, 9));
      date.resize(8, '?');
      block.replace(testsupport::MH_DATE, 8, date);
    }
    raw.messages += block;
  }
  // Cut anywhere, the base header included.
  if (pick(0, 2) == 0) raw.messages.resize(size_t(pick(0, int(raw.messages.size()))));
  int entries = pick(0, 16);
  for (int i = 0; i < entries; ++i)
    raw.index += pick(0, 2) == 0 ? PickNumber(rng) : Mbf(pick(0, blocks + 3));
  if (pick(0, 3) == 0) raw.index.resize(size_t(pick(0, int(raw.index.size()))));
  return raw;
}

TEST(MessageBaseRobust, RandomDamagedBases) {
  std::mt19937 rng(20260322);
  for (int round = 0; round < 150; ++round) {
    RawBase raw = RandomBase(rng);
    // Post only where the header leaves the new message's slot near the
    // index.
    bool post = false;
    if (raw.messages.size() >= 8) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(raw.messages.data());
      int32_t high = MbfToLongOrZero(bytes);
      int32_t low = MbfToLongOrZero(bytes + 4);
      int64_t slot = int64_t(high) + 1 - (low == 0 ? 1 : low);
      post = slot >= -4 && slot < 1000;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    Exercise(raw, post);
    if (HasFatalFailure()) return;
  }
}

}  // namespace

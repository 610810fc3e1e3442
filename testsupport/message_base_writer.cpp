/*
 * Builds a message base in memory and reads stored ones back for checks. WriteMessageBase fills
 * the base header, appends each message as a header block plus blank-padded text blocks, notes its
 * block number in the index, and writes both files at the end. The readers load the whole file
 * again on each call and decode the same offsets. All stored numbers wider than a byte pass
 * through MbfOfWhole and WholeOfMbf, so both directions depend on that pair agreeing.
 */
#include "testsupport/message_base_writer.h"

#include <algorithm>
#include <stdexcept>

#include "boardfiles/message_base.h"
#include "platform/bytes.h"
#include "testsupport/file_bytes.h"

namespace testsupport {

using platform::GetField;
using platform::PutField;

// Byte 3 is the exponent biased by 129 (0 = zero), byte 2 holds the sign in
// bit 7 and mantissa bits 22-16, bytes 1 and 0 the lower mantissa bits; the
// leading 1 of the mantissa is implied.
std::array<uint8_t, 4> MbfOfWhole(int32_t value) {
  std::array<uint8_t, 4> out{};
  if (value == 0) return out;
  bool negative = value < 0;
  // Widened before negating, as the lowest int32_t has no positive counterpart.
  uint32_t v = negative ? uint32_t(-int64_t(value)) : uint32_t(value);
  // 2^24 itself is let through: it has a single set bit, so the right shift below loses nothing.
  if (v > (1u << 24)) throw std::invalid_argument("MbfOfWhole: not exact");
  int top = 31;
  while (!(v & (1u << top))) --top;
  // Moves the top bit to bit 23 and masks it off. For 10, top is 3, 10 << 20 is 0xA00000, the mask
  // leaves 0x200000, and the bytes are 00 00 20 84.
  uint32_t mantissa = (top <= 23 ? v << (23 - top) : v >> (top - 23)) & 0x7FFFFF;
  out[0] = uint8_t(mantissa);
  out[1] = uint8_t(mantissa >> 8);
  out[2] = uint8_t((mantissa >> 16) | (negative ? 0x80 : 0));
  out[3] = uint8_t(top + 129);
  return out;
}

int32_t WholeOfMbf(const uint8_t* b) {
  if (b[3] == 0) return 0;
  // Puts the implied leading 1 back. For 00 00 20 84 this gives 0xA00000 with a shift of -20,
  // which is 10 again.
  int64_t mantissa = (int64_t(b[2] & 0x7F) << 16) | (int64_t(b[1]) << 8) | b[0] | (1 << 23);
  int shift = int(b[3]) - 129 - 23;
  int64_t v;
  if (shift >= 0) {
    // The mantissa is below 2^24, so a shift of 7 still stays below 2^31.
    if (shift > 7) throw std::invalid_argument("WholeOfMbf: too large");
    v = mantissa << shift;
  } else if (shift > -40) {
    // Rounds halves away from zero, as the sign is applied last: 2.5 gives 3 and -2.5 gives -3.
    int64_t half = int64_t(1) << (-shift - 1);
    v = (mantissa + half) >> -shift;
  } else {
    v = 0;
  }
  return int32_t(b[2] & 0x80 ? -v : v);
}

WrittenBase WriteMessageBase(const std::string& hostPathOfMessageFile, int32_t lowMessage,
                             const std::vector<MessagePlan>& messages,
                             const MessageBaseOptions& options) {
  WrittenBase written;
  written.messagePath = hostPathOfMessageFile;
  written.indexPath = hostPathOfMessageFile + ".NDX";

  // With no messages and lowMessage 1 this gives 0, an empty base.
  int32_t high = std::max(lowMessage - 1, 0);
  int32_t active = 0;
  for (const MessagePlan& m : messages) {
    high = std::max(high, m.number);
    if (m.active) ++active;
  }
  if (options.highMessage >= 0) high = options.highMessage;
  if (options.activeCount >= 0) active = options.activeCount;

  // base points into this string's buffer, which appending may move. All base header fields must
  // therefore be stored before the message loop.
  std::string file(BLOCK, ' ');
  auto* base = reinterpret_cast<uint8_t*>(file.data());
  auto put4 = [&](int offset, int32_t v) {
    auto b = MbfOfWhole(v);
    std::copy(b.begin(), b.end(), base + offset);
  };
  put4(BH_HIGH_MESSAGE, high);
  put4(BH_LOW_MESSAGE, lowMessage);
  put4(BH_ACTIVE_COUNT, active);
  std::copy(options.kept.begin(), options.kept.end(), base + BH_KEPT);

  // Uses high after any override: low 100 and high 104 give 5 entries, a high below low gives
  // none.
  int32_t indexCount = options.indexEntries >= 0 ? options.indexEntries : high - lowMessage + 1;
  std::vector<int32_t> index(size_t(std::max(indexCount, 0)), 0);

  for (const MessagePlan& m : messages) {
    // Blocks count from 1 and the base header is block 1, so the first message gets 128 / 128 + 1
    // = 2. This relies on the file staying a multiple of BLOCK.
    int32_t block = int32_t(file.size() / BLOCK) + 1;
    written.blocks.push_back(block);
    // Rounds up: 129 bytes take 2 blocks, an empty text none. The stored count adds one for the
    // header block.
    int textBlocks = int((m.text.size() + BLOCK - 1) / BLOCK);
    std::array<uint8_t, BLOCK> h{};
    h.fill(' ');
    h[MH_STATUS] = uint8_t(m.status);
    auto n = MbfOfWhole(m.number);
    std::copy(n.begin(), n.end(), h.begin() + MH_NUMBER);
    auto r = MbfOfWhole(m.reference);
    std::copy(r.begin(), r.end(), h.begin() + MH_REFERENCE);
    h[MH_BLOCKS] = uint8_t(m.blockCount >= 0 ? m.blockCount : textBlocks + 1);
    PutField(&h[MH_DATE], 8, m.date);
    PutField(&h[MH_TIME], 5, m.time);
    PutField(&h[MH_TO], 25, m.toName);
    auto rd = MbfOfWhole(m.replyDate);
    std::copy(rd.begin(), rd.end(), h.begin() + MH_REPLY_DATE);
    PutField(&h[MH_REPLY_TIME], 5, m.replyTime);
    h[MH_REPLY_STATUS] = ' ';
    PutField(&h[MH_FROM], 25, m.fromName);
    PutField(&h[MH_SUBJECT], 25, m.subject);
    PutField(&h[MH_PASSWORD], 12, m.password);
    h[MH_ACTIVE] = m.active ? 225 : 226;
    h[MH_ECHO] = m.echo ? 'E' : ' ';
    file.append(reinterpret_cast<const char*>(h.data()), BLOCK);
    std::string text = m.text;
    text.resize(size_t(textBlocks) * BLOCK, ' ');
    file += text;
    int64_t slot = int64_t(m.number) - lowMessage;
    // Numbers below lowMessage or past the index are written without an entry; of two messages
    // with the same number, the later one keeps the slot.
    if (m.indexed && slot >= 0 && slot < int64_t(index.size())) index[size_t(slot)] = block;
  }
  WriteFileBytes(written.messagePath, file);
  written.fileSize = int64_t(file.size());

  if (options.writeIndex) {
    std::string ndx;
    for (int32_t block : index) {
      auto b = MbfOfWhole(block);
      ndx.append(reinterpret_cast<const char*>(b.data()), 4);
    }
    WriteFileBytes(written.indexPath, ndx);
  }
  return written;
}

StoredBaseHeader ReadStoredBaseHeader(const std::string& hostPathOfMessageFile) {
  std::string file = ReadFileBytes(hostPathOfMessageFile);
  // 18 bytes reach just past the kept bytes 12 to 17. A file shorter than a block leaves the rest
  // of raw at zero.
  if (file.size() < 18) throw std::runtime_error("base header short in " + hostPathOfMessageFile);
  StoredBaseHeader h;
  std::copy_n(file.begin(), std::min<size_t>(file.size(), BLOCK), h.raw.begin());
  h.highMessage = WholeOfMbf(&h.raw[BH_HIGH_MESSAGE]);
  h.lowMessage = WholeOfMbf(&h.raw[BH_LOW_MESSAGE]);
  h.activeCount = WholeOfMbf(&h.raw[BH_ACTIVE_COUNT]);
  return h;
}

int32_t ReadStoredIndexEntry(const std::string& hostPathOfIndex, int64_t i) {
  std::string ndx = ReadFileBytes(hostPathOfIndex);
  // The whole 4-byte entry must be present; one cut off by the file end counts as missing.
  if (i < 0 || (i + 1) * 4 > int64_t(ndx.size())) return -1;
  return WholeOfMbf(reinterpret_cast<const uint8_t*>(ndx.data()) + i * 4);
}

StoredMessage ReadStoredMessage(const std::string& hostPathOfMessageFile, int32_t block) {
  std::string file = ReadFileBytes(hostPathOfMessageFile);
  // Computed in 64 bits so that a large block number cannot overflow before the range check.
  int64_t at = (int64_t(block) - 1) * BLOCK;
  if (block < 1 || at + BLOCK > int64_t(file.size()))
    throw std::runtime_error("no message header at block " + std::to_string(block));
  StoredMessage m;
  std::copy_n(file.begin() + at, BLOCK, m.raw.begin());
  const uint8_t* h = m.raw.data();
  m.status = char(h[MH_STATUS]);
  m.number = WholeOfMbf(h + MH_NUMBER);
  m.reference = WholeOfMbf(h + MH_REFERENCE);
  m.blockCount = h[MH_BLOCKS];
  m.date = GetField(h + MH_DATE, 8);
  m.time = GetField(h + MH_TIME, 5);
  m.toName = GetField(h + MH_TO, 25);
  m.replyDate = WholeOfMbf(h + MH_REPLY_DATE);
  m.replyTime = GetField(h + MH_REPLY_TIME, 5);
  m.fromName = GetField(h + MH_FROM, 25);
  m.subject = GetField(h + MH_SUBJECT, 25);
  m.active = h[MH_ACTIVE] != 226;
  int64_t textStart = at + BLOCK;
  // A stored count of 0 or 1 means no text. The header check above ensures textStart is at most
  // the file size, so substr cannot throw.
  int64_t textLen = std::max(0, m.blockCount - 1) * int64_t(BLOCK);
  textLen = std::min(textLen, int64_t(file.size()) - textStart);
  m.text = file.substr(size_t(textStart), size_t(std::max<int64_t>(textLen, 0)));
  return m;
}

}  // namespace testsupport

// Reading and writing the QWK message header and index record.
#include "door/packet/qwk_records.h"

#include "boardfiles/mbf.h"
#include "platform/bytes.h"

namespace {

// Leading digits of a field after its blanks; 0 when there are none.
int32_t FieldNumber(const uint8_t* p, int width) {
  // For " 3    " this skips one blank, reads 3 and stops at the next blank. A minus sign is no
  // digit, so "-5" gives 0.
  int i = 0;
  while (i < width && p[i] == ' ') ++i;
  int64_t value = 0;
  for (; i < width && p[i] >= '0' && p[i] <= '9'; ++i) {
    value = value * 10 + (p[i] - '0');
    // Checked after each digit, so the 64-bit value cannot overflow at any width. The fields read
    // here have at most 8 digits, and 99999999 stays below the limit.
    if (value > INT32_MAX) return 0;
  }
  return int32_t(value);
}

}  // namespace

QwkHeaderBytes EncodeQwkHeader(const QwkMessageHeader& h) {
  using platform::PutField;
  QwkHeaderBytes b;
  // Also supplies the two bytes at QH_BLANKS, which no later line writes.
  b.fill(' ');
  b[QH_STATUS] = h.status;
  PutField(&b[QH_NUMBER], QH_NUMBER_WIDTH, std::to_string(h.number));
  PutField(&b[QH_DATE], QH_DATE_WIDTH, h.date);
  PutField(&b[QH_TIME], QH_TIME_WIDTH, h.time);
  PutField(&b[QH_TO_NAME], QH_NAME_WIDTH, h.toName);
  PutField(&b[QH_FROM_NAME], QH_NAME_WIDTH, h.fromName);
  PutField(&b[QH_SUBJECT], QH_NAME_WIDTH, h.subject);
  PutField(&b[QH_PASSWORD], QH_PASSWORD_WIDTH, h.password);
  // The sign position of a non-negative number stays blank.
  PutField(&b[QH_REFERENCE], QH_REFERENCE_WIDTH, " " + std::to_string(h.reference));
  PutField(&b[QH_BLOCK_COUNT], QH_BLOCK_COUNT_WIDTH, " " + std::to_string(h.blockCount));
  b[QH_ACTIVE_FLAG] = h.activeFlag;
  // Binary, unlike the other numbers: conference 300 is stored as 2C 01.
  platform::PutU16(&b[QH_CONFERENCE], h.conference);
  b[QH_NET_TAG] = h.netTag;
  return b;
}

// Reads up to offset 127 without a length check, so the caller must pass a full 128-byte block.
QwkMessageHeader DecodeQwkHeader(const uint8_t* b) {
  using platform::GetField;
  QwkMessageHeader h;
  h.status = b[QH_STATUS];
  h.number = FieldNumber(&b[QH_NUMBER], QH_NUMBER_WIDTH);
  h.date = GetField(&b[QH_DATE], QH_DATE_WIDTH);
  h.time = GetField(&b[QH_TIME], QH_TIME_WIDTH);
  h.toName = GetField(&b[QH_TO_NAME], QH_NAME_WIDTH);
  h.fromName = GetField(&b[QH_FROM_NAME], QH_NAME_WIDTH);
  h.subject = GetField(&b[QH_SUBJECT], QH_NAME_WIDTH);
  h.password = GetField(&b[QH_PASSWORD], QH_PASSWORD_WIDTH);
  h.reference = FieldNumber(&b[QH_REFERENCE], QH_REFERENCE_WIDTH);
  h.blockCount = FieldNumber(&b[QH_BLOCK_COUNT], QH_BLOCK_COUNT_WIDTH);
  h.activeFlag = b[QH_ACTIVE_FLAG];
  h.conference = platform::GetU16(&b[QH_CONFERENCE]);
  h.netTag = b[QH_NET_TAG];
  return h;
}

QwkIndexBytes EncodeQwkIndexRecord(const QwkIndexRecord& r) {
  QwkIndexBytes b{};
  // Block 2 becomes 00 00 00 82; the four bytes end just before the conference byte at offset 4.
  MbfBytes block = LongToMbf(r.block);
  std::copy(block.begin(), block.end(), b.begin() + QI_BLOCK);
  b[QI_CONFERENCE] = r.conference;
  return b;
}

QwkIndexRecord DecodeQwkIndexRecord(const uint8_t* b) {
  return {MbfToLongOrZero(&b[QI_BLOCK]), b[QI_CONFERENCE]};
}

uint8_t QwkConferenceByte(int conference) {
  // 255 and everything above share one byte, so a decoded 255 does not identify the conference.
  return conference > 255 ? 255 : uint8_t(conference);
}

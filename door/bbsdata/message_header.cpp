// The message header's one decoder and one encoder.
#include "door/bbsdata/message_header.h"

#include <algorithm>
#include <cstring>

namespace {

// Fixed-size copies, which the compiler makes a few moves.
template <size_t N>
void GetText(const uint8_t* bytes, int offset, HeaderText<N>& field) {
  // Exactly N bytes are copied, with no trimming and no terminator, so padding and odd bytes
  // survive a round trip.
  std::memcpy(field.data(), bytes + offset, N);
}

template <size_t N>
void PutText(uint8_t* bytes, int offset, const HeaderText<N>& field) {
  std::memcpy(bytes + offset, field.data(), N);
}

// Keeps the raw bytes in `stored` beside the returned value, because PutNumber later needs both to
// tell whether the value changed.
int32_t GetNumber(const uint8_t* bytes, int offset, MbfBytes& stored) {
  std::memcpy(stored.data(), bytes + offset, stored.size());
  return MbfToLongOrZero(stored.data());
}

// A number goes back as its stored bytes unless its value changed.
void PutNumber(uint8_t* bytes, int offset, int32_t value, const MbfBytes& stored) {
  // The stored bytes are decoded again and compared with the value. Stored 1234 with value 7 gives
  // a new encoding of 7, while damaged bytes that read as 0 go back untouched as long as the value
  // is still 0.
  const MbfBytes mbf = MbfToLongOrZero(stored.data()) == value ? stored : LongToMbf(value);
  std::memcpy(bytes + offset, mbf.data(), mbf.size());
}

}  // namespace

MessageHeader DecodeMessageHeader(const uint8_t* bytes) {
  MessageHeader h;
  DecodeMessageHeader(bytes, h);
  return h;
}

// `bytes` must hold a whole 128-byte block. Each number is set together with its stored bytes, so
// a reused header keeps no stale pair that would mislead PutNumber.
void DecodeMessageHeader(const uint8_t* bytes, MessageHeader& h) {
  h.status = bytes[MH_STATUS];
  h.number = GetNumber(bytes, MH_NUMBER, h.stored.number);
  h.reference = GetNumber(bytes, MH_REFERENCE, h.stored.reference);
  // Taken as it is, even 0, so callers check it before computing a text length from blockCount -
  // 1.
  h.blockCount = bytes[MH_BLOCK_COUNT];
  GetText(bytes, MH_DATE, h.date);
  GetText(bytes, MH_TIME, h.time);
  GetText(bytes, MH_TO_NAME, h.toName);
  h.replyDate = GetNumber(bytes, MH_REPLY_DATE, h.stored.replyDate);
  GetText(bytes, MH_REPLY_TIME, h.replyTime);
  h.replyStatus = bytes[MH_REPLY_STATUS];
  GetText(bytes, MH_FROM_NAME, h.fromName);
  GetText(bytes, MH_SUBJECT, h.subject);
  GetText(bytes, MH_PASSWORD, h.password);
  h.activeFlag = bytes[MH_ACTIVE_FLAG];
  h.echoFlag = bytes[MH_ECHO_FLAG];
  GetText(bytes, MH_RESERVED, h.reserved);
}

MessageHeaderBytes EncodeMessageHeader(const MessageHeader& h) {
  // The fields cover offsets 0 to 127 without a gap, the last being 122 + 6, so none of these
  // initial zeros remains in the result.
  MessageHeaderBytes out{};
  uint8_t* bytes = out.data();
  bytes[MH_STATUS] = h.status;
  PutNumber(bytes, MH_NUMBER, h.number, h.stored.number);
  PutNumber(bytes, MH_REFERENCE, h.reference, h.stored.reference);
  bytes[MH_BLOCK_COUNT] = h.blockCount;
  PutText(bytes, MH_DATE, h.date);
  PutText(bytes, MH_TIME, h.time);
  PutText(bytes, MH_TO_NAME, h.toName);
  PutNumber(bytes, MH_REPLY_DATE, h.replyDate, h.stored.replyDate);
  PutText(bytes, MH_REPLY_TIME, h.replyTime);
  bytes[MH_REPLY_STATUS] = h.replyStatus;
  PutText(bytes, MH_FROM_NAME, h.fromName);
  PutText(bytes, MH_SUBJECT, h.subject);
  PutText(bytes, MH_PASSWORD, h.password);
  bytes[MH_ACTIVE_FLAG] = h.activeFlag;
  bytes[MH_ECHO_FLAG] = h.echoFlag;
  PutText(bytes, MH_RESERVED, h.reserved);
  return out;
}

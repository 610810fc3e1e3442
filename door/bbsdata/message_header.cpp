// The message header's one decoder and one encoder.
#include "door/bbsdata/message_header.h"

#include <algorithm>

#include "door/bbsdata/mbf.h"

namespace {

template <size_t N>
void GetText(const uint8_t* bytes, int offset, HeaderText<N>& field) {
  std::copy_n(bytes + offset, N, field.begin());
}

template <size_t N>
void PutText(uint8_t* bytes, int offset, const HeaderText<N>& field) {
  std::copy_n(field.begin(), N, bytes + offset);
}

// A number is written only when it is not what its stored bytes read as.
void PutNumber(uint8_t* bytes, int offset, int32_t value) {
  if (MbfToLongOrZero(bytes + offset) == value) return;
  const MbfBytes mbf = LongToMbf(value);
  std::copy(mbf.begin(), mbf.end(), bytes + offset);
}

}  // namespace

MessageHeader DecodeMessageHeader(const uint8_t* bytes) {
  MessageHeader h;
  std::copy_n(bytes, MESSAGE_BLOCK, h.stored.begin());
  h.status = bytes[MH_STATUS];
  h.number = MbfToLongOrZero(bytes + MH_NUMBER);
  h.reference = MbfToLongOrZero(bytes + MH_REFERENCE);
  h.blockCount = bytes[MH_BLOCK_COUNT];
  GetText(bytes, MH_DATE, h.date);
  GetText(bytes, MH_TIME, h.time);
  GetText(bytes, MH_TO_NAME, h.toName);
  h.replyDate = MbfToLongOrZero(bytes + MH_REPLY_DATE);
  GetText(bytes, MH_REPLY_TIME, h.replyTime);
  h.replyStatus = bytes[MH_REPLY_STATUS];
  GetText(bytes, MH_FROM_NAME, h.fromName);
  GetText(bytes, MH_SUBJECT, h.subject);
  GetText(bytes, MH_PASSWORD, h.password);
  h.activeFlag = bytes[MH_ACTIVE_FLAG];
  h.echoFlag = bytes[MH_ECHO_FLAG];
  GetText(bytes, MH_RESERVED, h.reserved);
  return h;
}

MessageHeaderBytes EncodeMessageHeader(const MessageHeader& h) {
  MessageHeaderBytes out = h.stored;
  uint8_t* bytes = out.data();
  bytes[MH_STATUS] = h.status;
  PutNumber(bytes, MH_NUMBER, h.number);
  PutNumber(bytes, MH_REFERENCE, h.reference);
  bytes[MH_BLOCK_COUNT] = h.blockCount;
  PutText(bytes, MH_DATE, h.date);
  PutText(bytes, MH_TIME, h.time);
  PutText(bytes, MH_TO_NAME, h.toName);
  PutNumber(bytes, MH_REPLY_DATE, h.replyDate);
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

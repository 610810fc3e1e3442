// Reading a reply header block and mapping it to the board's message header.
#include "door/replies/reply_header.h"

#include <algorithm>
#include <cmath>

#include "door/bbsdata/mbf.h"
#include "door/settings/door_config.h"
#include "platform/bytes.h"
#include "platform/paths.h"
#include "userfile/user_settings.h"

namespace {

std::string_view FieldAt(const QwkReplyBlock& block, int offset, int width) {
  return {reinterpret_cast<const char*>(block.data() + offset), size_t(width)};
}

void PutMbf(uint8_t* at, int32_t value) {
  MbfBytes bytes = LongToMbf(value);
  std::copy(bytes.begin(), bytes.end(), at);
}

// The echo flag and the subject the message is stored with. A caller with
// network status asks for echo with the reply's mark; any other caller's
// reply in an echo conference is echoed unless its subject starts "NE:".
char EchoFlag(const QwkReplyHeader& reply, const ReplyMapping& mapping, std::string& subject) {
  if (!mapping.conference->echoMail) return ' ';
  if (mapping.optionFlags & userfile::OPT_NET_STATUS) return reply.echoMark == '*' ? 'E' : ' ';
  if (platform::UpperAscii(subject.substr(0, 3)) == "NE:") {
    subject = subject.substr(3);
    subject.resize(RH_NAME_WIDTH, ' ');
    return ' ';
  }
  return 'E';
}

}  // namespace

std::string HeaderText(const MessageHeader& header, int offset, int width) {
  return platform::GetField(&header[size_t(offset)], size_t(width));
}

int32_t ReadDecimalField(std::string_view field, int32_t low, int32_t high, int32_t outside) {
  double rounded = std::nearbyint(NumericValue(field));
  if (!(rounded >= low && rounded <= high)) return outside;
  return int32_t(rounded);
}

QwkReplyHeader ReadReplyHeader(const QwkReplyBlock& block) {
  QwkReplyHeader reply;
  reply.status = block[RH_STATUS];
  reply.conference = int16_t(ReadDecimalField(FieldAt(block, RH_CONFERENCE, RH_CONFERENCE_WIDTH),
                                              INT16_MIN, INT16_MAX, -1));
  reply.reference =
      ReadDecimalField(FieldAt(block, RH_REFERENCE, RH_REFERENCE_WIDTH), INT32_MIN, INT32_MAX, 0);
  reply.blocks = int16_t(
      ReadDecimalField(FieldAt(block, RH_BLOCKS, RH_BLOCKS_WIDTH), INT16_MIN, INT16_MAX, 0));
  reply.toName = std::string(FieldAt(block, RH_TO, RH_NAME_WIDTH));
  reply.fromName = std::string(FieldAt(block, RH_FROM, RH_NAME_WIDTH));
  reply.subject = std::string(FieldAt(block, RH_SUBJECT, RH_NAME_WIDTH));
  reply.password = std::string(FieldAt(block, RH_PASSWORD, RH_PASSWORD_WIDTH));
  reply.activeFlag = block[RH_ACTIVE_FLAG];
  reply.echoMark = block[RH_ECHO_MARK];
  return reply;
}

MessageHeader MapReplyHeader(const QwkReplyHeader& reply, const ReplyMapping& mapping) {
  MessageHeader h{};
  h.fill(' ');
  const CurrentConference& conference = *mapping.conference;
  h[MH_STATUS] = conference.forcePrivate ? '*' : reply.status;
  PutMbf(&h[MH_NUMBER], 0);
  PutMbf(&h[MH_REFERENCE], reply.reference);
  h[MH_BLOCK_COUNT] = uint8_t(std::clamp<int>(reply.blocks, MIN_REPLY_BLOCKS, MAX_REPLY_BLOCKS));
  const std::string& d = mapping.date;  // MM-DD-YYYY
  platform::PutField(&h[MH_DATE], 8, d.size() >= 10 ? d.substr(0, 6) + d.substr(8, 2) : d);
  platform::PutField(&h[MH_TIME], 5, mapping.time.substr(0, 5));
  platform::PutField(&h[MH_TO_NAME], 25, reply.toName);
  h[MH_REPLY_STATUS] = ' ';
  const bool netStatus = mapping.optionFlags & userfile::OPT_NET_STATUS;
  platform::PutField(&h[MH_FROM_NAME], 25, netStatus ? reply.fromName : mapping.callerName);
  std::string subject = reply.subject;
  h[MH_ECHO_FLAG] = uint8_t(EchoFlag(reply, mapping, subject));
  platform::PutField(&h[MH_SUBJECT], 25, subject);
  platform::PutField(&h[MH_PASSWORD], 12, reply.password);
  PutMbf(&h[MH_REPLY_DATE], 0);
  PutMbf(&h[MH_REPLY_TIME], 0);
  h[MH_REPLY_TIME + 4] = ' ';
  h[MH_ACTIVE_FLAG] = reply.activeFlag;
  // Bytes 122 to 127: six blanks (the fill).
  return h;
}

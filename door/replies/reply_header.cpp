// Reading a reply header block and mapping it to the board's message header.
#include "door/replies/reply_header.h"

#include <algorithm>
#include <cmath>

#include "door/settings/door_config.h"
#include "platform/paths.h"
#include "userfile/user_settings.h"

namespace {

std::string_view FieldAt(const QwkReplyBlock& block, int offset, int width) {
  return {reinterpret_cast<const char*>(block.data() + offset), size_t(width)};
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
  MessageHeader h;  // blank, numbers 0
  const CurrentConference& conference = *mapping.conference;
  h.status = conference.forcePrivate ? '*' : reply.status;
  h.reference = reply.reference;
  h.blockCount = uint8_t(std::clamp<int>(reply.blocks, MIN_REPLY_BLOCKS, MAX_REPLY_BLOCKS));
  const std::string& d = mapping.date;  // MM-DD-YYYY
  SetText(h.date, d.size() >= 10 ? d.substr(0, 6) + d.substr(8, 2) : d);
  SetText(h.time, mapping.time.substr(0, 5));
  SetText(h.toName, reply.toName);
  const bool netStatus = mapping.optionFlags & userfile::OPT_NET_STATUS;
  SetText(h.fromName, netStatus ? reply.fromName : mapping.callerName);
  std::string subject = reply.subject;
  h.echoFlag = uint8_t(EchoFlag(reply, mapping, subject));
  SetText(h.subject, subject);
  SetText(h.password, reply.password);
  // Not yet received: a zero reply time, as a number, and a blank.
  h.replyTime = {'\0', '\0', '\0', '\0', ' '};
  h.activeFlag = reply.activeFlag;
  return h;
}

// The scan of one conference: which new messages go into the packet, and
// writing them there.
#include "door/packet/packet_scan.h"

#include <algorithm>
#include <string>

#include "boardfiles/mbf.h"
#include "boardfiles/message_writer.h"
#include "door/packet/exclusions.h"
#include "door/terminal/output.h"
#include "platform/bytes.h"
#include "platform/paths.h"

namespace {

// The abort key is looked for at a conference's first message and every
// so many messages after it: a key poll costs more than reading a message.
constexpr int64_t ABORT_CHECK_EVERY = 32;

// What SelectMessage says of the message in the read buffers.
enum class Selection { Take, Skip, Stop };

// One conference's scan: its records and what it has taken so far.
struct ConferenceScan {
  CurrentConference& conference;
  MessageBase& base;
  const SelectionRules& rules;
  PacketScan& scan;
  const platform::DataAccess& access;
  ScanEvents& events;
  ConferenceScanResult result;
};

std::string UpperField(const HeaderText<MH_NAME_WIDTH>& field) {
  return platform::UpperAscii(Text(field));
}

char UpperChar(uint8_t c) {
  return c >= 'a' && c <= 'z' ? char(c - 32) : char(c);
}

// The 25-character field, in upper case, equals `name` (25 characters);
// compared in place, as the scan asks it of every message.
bool UpperFieldEquals(const HeaderText<MH_NAME_WIDTH>& field, const std::string& name) {
  if (name.size() != MH_NAME_WIDTH) return false;
  for (size_t i = 0; i < MH_NAME_WIDTH; ++i)
    if (UpperChar(uint8_t(field[i])) != name[i]) return false;
  return true;
}

bool FieldEquals(const HeaderText<MH_NAME_WIDTH>& field, const std::string& text) {
  return Text(field) == text;
}

// Numbers the 7-character fields of the QWK header cannot hold.
bool NumbersFitQwk(const MessageHeader& h) {
  const int32_t number = h.number;
  const int32_t reference = h.reference;
  return number >= 0 && number <= QWK_MAX_NUMBER && reference >= 0 && reference <= QWK_MAX_NUMBER;
}

// The selection rules for the message in base.header.
Selection SelectMessage(ConferenceScan& c) {
  const MessageHeader& h = c.base.header;
  const SelectionRules& rules = c.rules;
  const userfile::UserSettings& s = rules.settings;
  const std::string& caller = rules.callerName;
  const bool netStatus = s.optionFlags & userfile::OPT_NET_STATUS;
  const bool toCaller = UpperFieldEquals(h.toName, caller);

  if (h.activeFlag == MESSAGE_KILLED) return Selection::Skip;
  if (IsRestrictedStatus(h.status) && !toCaller && !UpperFieldEquals(h.fromName, caller) &&
      !netStatus && !rules.sysopRights)
    return Selection::Skip;
  const uint8_t mode = rules.mode;
  if (mode == userfile::MODE_TO_CALLER && !toCaller) return Selection::Skip;
  if (mode == userfile::MODE_TO_CALLER_OR_ALL && !toCaller &&
      platform::TrimTrailingBlanks(UpperField(h.toName)) != "ALL")
    return Selection::Skip;
  if (FieldEquals(h.fromName, s.userName) &&
      (!(s.optionFlags & userfile::OPT_OWN_MESSAGES) || netStatus))
    return Selection::Skip;
  if (netStatus && h.echoFlag != 'E' && !toCaller) return Selection::Skip;
  if (ExclusionCount(s) > 0 && IsExcluded(rules.exclusions, ExclusionCount(s), h)) {
    ++c.scan.leftOut;
    return Selection::Skip;
  }
  if (c.result.taken >= rules.perConferenceLimit ||
      c.scan.taken + c.result.taken >= rules.perPacketLimit ||
      (s.maxPacketK > 0 && c.scan.files.messages.Size() / 1024 > s.maxPacketK))
    return Selection::Stop;
  return Selection::Take;
}

// Appends the message in the read buffers (number m, found at `at`) to the
// packet; marks it received in the base when it is addressed to the caller.
void WriteQwkMessage(ConferenceScan& c, MessageScanReader& reader, int32_t m, MessageLocation at) {
  MessageBase& b = c.base;
  const userfile::UserSettings& s = c.rules.settings;
  QwkPacketFiles& files = c.scan.files;
  platform::ErrorPolicy& policy = c.access.policy;
  ++c.result.taken;
  const bool personal = UpperFieldEquals(b.header.toName, s.userName);
  if (personal) ++c.result.personal;

  QwkMessageHeader header =
      ToQwkHeader(b.header, c.conference.number, s.optionFlags & userfile::OPT_NET_STATUS);
  if (b.text.find("@X") != std::string::npos) {
    // Colour codes are removed, not translated, and the text is padded back
    // to whole blocks.
    TranslateColourCodes(b.text, c.rules.colourCodes, false);
    b.text.resize((b.text.size() + QWK_BLOCK - 1) / QWK_BLOCK * QWK_BLOCK, ' ');
    header.blockCount = int32_t(b.text.size() / QWK_BLOCK + 1);
  }
  platform::WithRetry(policy, [&] { AppendQwkMessage(files, header, b.text, personal); });
  if (!personal) return;
  // A base only this node writes takes the marks in the read window, whose
  // marks go back together; another node's writes call for the lock each.
  if (c.access.multinode)
    MarkReceived(b, true, m, at, b.header, c.access.clock, policy);
  else
    reader.MarkReceived(at, c.access.clock);
}

// Reads the messages from `first` up to `last`; returns the number the scan
// stopped at, or -1 when it ran through.
int64_t ReadMessages(ConferenceScan& c, MessageScanReader& reader, int64_t first, int64_t last) {
  MessageBase& b = c.base;
  platform::ErrorPolicy& policy = c.access.policy;
  for (int64_t m = first; m <= last; ++m) {
    MessageLocation at =
        platform::WithRetry(policy, [&] { return reader.Read(int32_t(m), b.header); });
    if ((m - first) % ABORT_CHECK_EVERY == 0 && c.events.AbortRequested()) c.scan.abort = true;
    if (c.scan.abort) return m;
    if (at.position == 0) continue;
    if (!NumbersFitQwk(b.header)) {
      c.events.NumberTooLarge(m, c.conference.number);
      continue;
    }
    Selection selection = SelectMessage(c);
    if (selection == Selection::Skip) continue;
    if (selection == Selection::Stop) return m;
    reader.TakeText(b.text);
    WriteQwkMessage(c, reader, int32_t(m), at);
  }
  return -1;
}

// Reads the messages after lastRead up to the last one the index holds;
// returns the number the scan stopped at, or -1 when it ran through. The
// received marks still in the read window are written at the end.
int64_t ScanMessages(ConferenceScan& c) {
  MessageBase& b = c.base;
  platform::ErrorPolicy& policy = c.access.policy;
  const int64_t first = int64_t(c.conference.lastRead) + 1;
  const int64_t last = LastIndexedMessage(b, policy);
  MessageScanReader reader(b.messages, b.index, b.lowMessage, c.scan.scanBuffers, last);
  const int64_t stoppedAt = ReadMessages(c, reader, first, last);
  platform::WithRetry(policy, [&] { reader.WriteMarks(); });
  return stoppedAt;
}

// Opens the message file and shows the base's numbers; false when there is
// nothing to read (the base is closed again).
bool OpenForScan(ConferenceScan& c) {
  CurrentConference& cur = c.conference;
  MessageBase& b = c.base;
  const std::string path = MessageBasePath(cur);
  std::string missing;
  if (!OpenMessageBase(b, path, c.access, missing, false)) {
    c.events.BaseFileMissing(missing);
    c.events.NoBase();
    return false;
  }
  if (cur.lastRead > b.highMessage) cur.lastRead = b.highMessage;
  c.events.BaseNumbers(b.highMessage, cur.lastRead);
  if (cur.lastRead >= b.highMessage) {
    CloseMessageBase(b);
    return false;
  }
  if (!OpenMessageIndex(b, path, c.access, missing)) {
    c.events.BaseFileMissing(missing);
    CloseMessageBase(b);
    return false;
  }
  return true;
}

}  // namespace

uint8_t SelectionMode(const std::vector<uint8_t>& conferenceMap, bool yoursOnly, int n) {
  if (n < 0 || size_t(n) >= conferenceMap.size()) return 0;
  uint8_t mode = uint8_t(conferenceMap[size_t(n)] % 8);
  if (mode == 0) return 0;
  if (!yoursOnly) return userfile::MODE_EVERY_MESSAGE;
  if (mode == userfile::MODE_TO_CALLER || mode == userfile::MODE_TO_CALLER_OR_ALL) return mode;
  return userfile::MODE_EVERY_MESSAGE;
}

ConferenceScanResult ScanConference(CurrentConference& conference, MessageBase& base,
                                    const SelectionRules& rules, PacketScan& scan,
                                    LastReadTable& lastRead, const platform::DataAccess& access,
                                    ScanEvents& events) {
  ConferenceScan c{conference, base, rules, scan, access, events, {}};
  if (!OpenForScan(c)) return c.result;
  StartConferenceIndex(scan.files, conference.number);
  // From the oldest message on: a pointer below lowMessage stops one short
  // of it, so that the message numbered lowMessage is delivered too.
  if (conference.lastRead < base.lowMessage) conference.lastRead = base.lowMessage - 1;

  const int64_t stoppedAt = ScanMessages(c);
  CloseMessageBase(base);
  conference.lastRead = stoppedAt >= 0 ? int32_t(stoppedAt - 1) : base.highMessage;
  StoreLastRead(conference, lastRead);
  c.result.lastReadStored = true;
  scan.taken += c.result.taken;
  scan.personal += c.result.personal;
  EndPacketIndex(scan.files, scan.files.conferenceIndex, scan.include,
                 rules.settings.optionFlags2 & userfile::OPT2_PERSONAL_INDEX);
  platform::WithRetry(access.policy, [&] { scan.files.indexWriter.RaiseFailure(); });
  return c.result;
}

// The scan of one conference: which new messages go into the packet, and
// writing them there.
#include <algorithm>
#include <string>

#include "door/bbsdata/board_config.h"
#include "door/bbsdata/mbf.h"
#include "door/bbsdata/message_base.h"
#include "door/bbsdata/message_scan.h"
#include "door/bbsdata/message_writer.h"
#include "door/packet/exclusions.h"
#include "door/packet/packet_build.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/watchdog.h"
#include "platform/bytes.h"
#include "platform/paths.h"

namespace {

constexpr uint8_t CTRL_K = 11;
// The abort key is looked for at a conference's first message and every
// so many messages after it: a key poll costs more than reading a message.
constexpr int64_t ABORT_CHECK_EVERY = 32;

std::string RightAligned(long value, size_t width) {
  std::string text = std::to_string(value);
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string UpperField(const MessageHeader& h, int offset) {
  return platform::UpperAscii(platform::GetField(&h[offset], 25));
}

char UpperChar(uint8_t c) {
  return c >= 'a' && c <= 'z' ? char(c - 32) : char(c);
}

// The 25-character field at `offset`, in upper case, equals `name` (25
// characters); compared in place, as the scan asks it of every message.
bool UpperFieldEquals(const MessageHeader& h, int offset, const std::string& name) {
  if (name.size() != 25) return false;
  for (size_t i = 0; i < 25; ++i)
    if (UpperChar(h[size_t(offset) + i]) != name[i]) return false;
  return true;
}

bool FieldEquals(const MessageHeader& h, int offset, const std::string& text) {
  return text.size() == 25 && std::equal(text.begin(), text.end(), &h[size_t(offset)]);
}

// The conference's mode, as the scan takes it: modes above 1 only when
// YOURSONLY is set, and unknown modes as "every message".
uint8_t SelectionMode(Door& door, int n) {
  const auto& map = door.user.conferenceMap;
  if (n < 0 || size_t(n) >= map.size()) return 0;
  uint8_t mode = map[size_t(n)] % 8;
  if (mode == 0) return 0;
  if (!door.config.yoursOnly) return userfile::MODE_EVERY_MESSAGE;
  if (mode == userfile::MODE_TO_CALLER || mode == userfile::MODE_TO_CALLER_OR_ALL) return mode;
  return userfile::MODE_EVERY_MESSAGE;
}

// Numbers the 7-character fields of the QWK header cannot hold.
bool NumbersFitQwk(const MessageHeader& h) {
  int32_t number = MbfToLongOrZero(&h[MH_NUMBER]);
  int32_t reference = MbfToLongOrZero(&h[MH_REFERENCE]);
  return number >= 0 && number <= QWK_MAX_NUMBER && reference >= 0 && reference <= QWK_MAX_NUMBER;
}

// Reads the messages after lastRead up to the last one the index holds;
// returns the number the scan stopped at, or -1 when it ran through.
int64_t ScanMessages(Door& door, PacketBuild& build, bool sysopRights) {
  MessageBase& b = door.base;
  CurrentConference& cur = door.conference.current;
  FatalPolicy policy(door);
  const int64_t first = int64_t(cur.lastRead) + 1;
  const int64_t last = LastIndexedMessage(door);
  MessageScanReader reader(b.messages, b.index, b.lowMessage, build.scanBuffers, last);
  for (int64_t m = first; m <= last; ++m) {
    MessageLocation at =
        platform::WithRetry(policy, [&] { return reader.Read(int32_t(m), b.header); });
    if ((m - first) % ABORT_CHECK_EVERY == 0) CheckAbortKey(door, build);
    if (build.abort) return m;
    if (at.position == 0) continue;
    if (!NumbersFitQwk(b.header)) {
      LogLine(door, "      Message " + std::to_string(m) + " of conf " +
                        std::to_string(cur.number) + ": number too large");
      continue;
    }
    Selection selection = SelectMessage(door, build, sysopRights);
    if (selection == Selection::Skip) continue;
    if (selection == Selection::Stop) return m;
    reader.TakeText(b.text);
    WriteQwkMessage(door, build, int32_t(m));
  }
  return -1;
}

// Closes NNN.NDX; lists it when it holds a record and indexes go into the
// packet. One that stayed empty was never made.
void EndConferenceIndex(Door& door, PacketBuild& build) {
  PacketFile& ndx = build.files.conferenceIndex;
  if (!ndx.IsOpen()) return;
  const bool empty = ndx.Size() == 0, created = ndx.Created();
  const std::string path = ndx.Path();
  ndx.Close();
  if (empty) {
    if (created) platform::DeleteByPattern(path);
  } else if (door.user.settings.optionFlags2 & userfile::OPT2_PERSONAL_INDEX) {
    build.include.AddHostPath(path);
  }
}

}  // namespace

void CheckAbortKey(Door& door, PacketBuild& build) {
  HandleEvents(door);
  platform::Key key;
  if (door.terminal.console.KeyWaiting() && door.terminal.console.ReadKey(key) && !key.extended &&
      (key.ch & 0xFF) == CTRL_K)
    build.abort = true;
  if (door.session.remoteSession && BytesWaiting(door) && ReadByte(door) == CTRL_K)
    build.abort = true;
}

Selection SelectMessage(Door& door, PacketBuild& build, bool sysopRights) {
  const MessageHeader& h = door.base.header;
  const userfile::UserSettings& s = door.user.settings;
  const std::string& caller = door.session.callerName;
  const bool netStatus = s.optionFlags & userfile::OPT_NET_STATUS;
  const bool toCaller = UpperFieldEquals(h, MH_TO_NAME, caller);

  if (h[MH_ACTIVE_FLAG] == MESSAGE_KILLED) return Selection::Skip;
  if (IsRestrictedStatus(h[MH_STATUS]) && !toCaller && !UpperFieldEquals(h, MH_FROM_NAME, caller) &&
      !netStatus && !sysopRights)
    return Selection::Skip;
  const uint8_t mode = SelectionMode(door, door.conference.current.number);
  if (mode == userfile::MODE_TO_CALLER && !toCaller) return Selection::Skip;
  if (mode == userfile::MODE_TO_CALLER_OR_ALL && !toCaller &&
      platform::TrimTrailingBlanks(UpperField(h, MH_TO_NAME)) != "ALL")
    return Selection::Skip;
  if (FieldEquals(h, MH_FROM_NAME, s.userName) &&
      (!(s.optionFlags & userfile::OPT_OWN_MESSAGES) || netStatus))
    return Selection::Skip;
  if (netStatus && h[MH_ECHO_FLAG] != 'E' && !toCaller) return Selection::Skip;
  if (ExclusionCount(s) > 0 && IsExcluded(door.user.exclusions, ExclusionCount(s), h)) {
    ++build.leftOut;
    return Selection::Skip;
  }
  const SessionContext& session = door.session;
  if (build.conferenceTaken >= session.perConferenceLimit ||
      build.taken + build.conferenceTaken >= session.perPacketLimit ||
      (s.maxPacketK > 0 && build.files.messages.Size() / 1024 > s.maxPacketK))
    return Selection::Stop;
  return Selection::Take;
}

void WriteQwkMessage(Door& door, PacketBuild& build, int32_t m) {
  MessageBase& b = door.base;
  const CurrentConference& cur = door.conference.current;
  const userfile::UserSettings& s = door.user.settings;
  ++build.conferenceTaken;
  const bool personal = UpperFieldEquals(b.header, MH_TO_NAME, s.userName);
  if (personal) ++build.conferencePersonal;

  QwkMessageHeader header =
      ToQwkHeader(b.header, cur.number, s.optionFlags & userfile::OPT_NET_STATUS);
  if (b.text.find("@X") != std::string::npos) {
    // Colour codes are removed, not translated, and the text is padded back
    // to whole blocks.
    const bool ansi = door.session.ansiGraphics;
    door.session.ansiGraphics = false;
    TranslateColourCodes(door, b.text);
    door.session.ansiGraphics = ansi;
    b.text.resize((b.text.size() + QWK_BLOCK - 1) / QWK_BLOCK * QWK_BLOCK, ' ');
    header.blockCount = int32_t(b.text.size() / QWK_BLOCK + 1);
  }
  // The index files are made before any record goes anywhere, so that a
  // retried append writes each record once.
  RunWithRetry(door, [&] {
    build.files.conferenceIndex.EnsureCreated();
    if (personal) build.files.personal.EnsureCreated();
  });
  RunWithRetry(door, [&] { AppendQwkMessage(build.files, header, b.text, personal); });
  if (personal) MarkReceived(door, m, b.header);
}

void ScanConference(Door& door, PacketBuild& build) {
  CurrentConference& cur = door.conference.current;
  MessageBase& b = door.base;
  build.conferenceTaken = 0;
  build.conferencePersonal = 0;
  if (!OpenMessageBase(door, false)) {
    // Missing base files (logged): the line shows no numbers.
    Print(door, std::string(25, ' ') + ";");
    return;
  }
  Print(door, RightAligned(b.highMessage, 7) + "   ;");
  if (cur.lastRead > b.highMessage) cur.lastRead = b.highMessage;
  Print(door, RightAligned(cur.lastRead, 7) + std::string(8, ' ') + ";");
  if (cur.lastRead >= b.highMessage) {
    CloseMessageBase(door);
    return;
  }
  if (!OpenMessageIndex(door)) {
    CloseMessageBase(door);
    return;
  }
  StartConferenceIndex(build.files, cur.number);
  // From the oldest message on: a pointer below lowMessage stops one short
  // of it, so that the message numbered lowMessage is delivered too.
  if (cur.lastRead < b.lowMessage) cur.lastRead = b.lowMessage - 1;
  const bool sysopRights =
      ConferenceBit(door.session.confBits4, cur.number) || door.session.userRecordNumber == 1;

  int64_t stoppedAt = ScanMessages(door, build, sysopRights);
  CloseMessageBase(door);
  cur.lastRead = stoppedAt >= 0 ? int32_t(stoppedAt - 1) : b.highMessage;
  StoreLastRead(door);
  door.session.usersSysChanged = true;
  RunWithRetry(door, [&] { EndConferenceIndex(door, build); });
}

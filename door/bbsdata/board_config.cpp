// PCBOARD.DAT, the conference file, the current conference and the table of
// the conferences the caller may read.
#include "door/bbsdata/board_config.h"

#include <algorithm>

#include "door/bbsdata/error_rule.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/watchdog.h"
#include "door/terminal/output.h"
#include "platform/bytes.h"
#include "platform/errors.h"

namespace {

using platform::Access;
using platform::DosFile;
using platform::Sharing;

// Opens a board file for reading: shared under the open-retry guard in
// multinode mode, else under the general error rule.
DosFile OpenBoardFile(Door& door, const std::string& path) {
  return Guarded(door, [&] {
    if (door.config.multinode) return OpenShared(door, path, Access::Read, Sharing::DenyNone);
    return DosFile::Open(path, Access::Read, Sharing::Compatible);
  });
}

std::string ReadWholeFile(Door& door, DosFile& file) {
  std::string bytes;
  char chunk[8192];
  int64_t at = 0;
  for (;;) {
    size_t got = Guarded(door, [&] { return file.ReadAt(at, chunk, sizeof chunk); });
    if (got == 0) break;
    bytes.append(chunk, got);
    at += int64_t(got);
  }
  return bytes;
}

std::string PadTo(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

bool HasNul(const uint8_t* p, size_t width) {
  return std::find(p, p + width, 0) != p + width;
}

constexpr int USERS_SECURITY_LEVEL = 105;

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

bool ConferenceBit(const std::vector<uint8_t>& field, int n) {
  if (n < 0) return false;
  size_t byte = size_t(n) / 8;
  return byte < field.size() && (field[byte] >> (n % 8)) & 1;
}

void ReadBoardConfig(Door& door) {
  std::string path = door.config.pcb + "PCBOARD.DAT";
  DosFile file = OpenBoardFile(door, path);
  std::vector<std::string> lines = platform::SplitTextLines(ReadWholeFile(door, file));
  file.Close();
  // A file that ends before line 180 is input past its end.
  if (lines.size() < size_t(PCBOARD_DAT_LINES))
    FatalErrorEnding(door, platform::ERR_INPUT_PAST_END, FATAL_GENERAL);
  BoardConfig& b = door.board;
  b.sysopName = lines[1];
  b.callerLogPath = lines[29];
  b.conferenceFileBase = lines[30];
  b.welcomeFile = lines[35];
  b.goodbyeFile = lines[46];
  b.boardName = lines[93];
  b.colourParamB = lines[109];
  b.colourParamA = lines[110];
  b.callerLogHasNode = false;
}

void AppendNodeToCallerLog(Door& door) {
  if (!door.config.multinode || door.board.callerLogHasNode) return;
  door.board.callerLogPath += std::to_string(int(door.session.nodeNumber));
  door.board.callerLogHasNode = true;
}

std::string ColourRestoreSequence(const Door& door) {
  return "\x1b[" + door.board.colourParamA + ";" + door.board.colourParamB + "m";
}

void OpenConferenceFile(Door& door) {
  ConferenceState& c = door.conference;
  std::string path = door.board.conferenceFileBase + ".@@@";
  c.file = OpenBoardFile(door, path);
  uint8_t size[2];
  size_t got = Guarded(door, [&] { return c.file.ReadAt(0, size, 2); });
  if (got < 2) FatalErrorEnding(door, platform::ERR_INPUT_PAST_END, FATAL_GENERAL);
  c.recordSize = platform::GetU16(size);
  // Every record is read 548 bytes long; smaller records would run into the
  // next conference's, so such a file is not the board's conference file.
  if (c.recordSize < CONFERENCE_RECORD_READ) {
    Print(door, "<Conference file " + path + ": record size " + std::to_string(c.recordSize) +
                    " is below " + std::to_string(CONFERENCE_RECORD_READ));
    FatalErrorEnding(door, platform::ERR_INPUT_PAST_END, FATAL_GENERAL);
  }
}

// Conference record (first 548 bytes of each):
//   0 name[14] NUL-terminated   14 publicFlag   18 forcePrivate   19 echoMail
//  20 requiredSecurity s16      27 messageBase[32]   123 newsFile[32]
// 156 uploadDir[29]  358 bulletinList[33]  482 dirList[33]
// The steps run in this order on purpose: an early stop leaves the later
// fields as the previous load left them.
void LoadConference(Door& door, int16_t n) {
  ConferenceState& c = door.conference;
  CurrentConference& cur = c.current;
  // Conferences above 500 have no last-read entry and are not supported.
  if (n < 0 || n > MAX_CONFERENCE_NUMBER || !c.file.IsOpen() ||
      c.recordSize < CONFERENCE_RECORD_READ) {
    cur.present = ' ';
    return;
  }
  std::array<uint8_t, CONFERENCE_RECORD_READ> r{};
  int64_t offset = 2 + int64_t(n) * c.recordSize;
  size_t got = Guarded(door, [&] { return c.file.ReadAt(offset, r.data(), r.size()); });
  if (got < r.size()) {  // the record lies beyond the end of the file
    cur.present = ' ';
    return;
  }
  if (!HasNul(&r[0], 14)) {
    cur.present = ' ';
    return;
  }
  cur.name = PadTo(platform::GetCString(&r[0], 14), 14);
  cur.number = n;
  cur.bulletinList = platform::GetField(&r[358], 33);
  cur.uploadDir = platform::GetField(&r[156], 29);
  cur.dirList = platform::GetField(&r[482], 33);
  if (cur.name.find_last_not_of(' ') == std::string::npos) {
    cur.present = ' ';
    return;
  }
  if (!HasNul(&r[27], 32)) {
    cur.present = ' ';
    return;
  }
  cur.messageBase = PadTo(platform::GetCString(&r[27], 32), 32);
  // Conference 0's news field without NUL is taken whole (32 bytes).
  if (n == 0) cur.newsFile = PadTo(platform::GetCString(&r[123], 32), 32);
  cur.requiredSecurity = platform::GetS16(&r[20]);
  cur.echoMail = r[19] == 1 ? 1 : 0;
  cur.isPrivate = r[14] == 1 ? 0 : 1;
  cur.forcePrivate = r[18] == 1 ? 1 : 0;
  cur.present = 'X';
  cur.lastRead = door.lastRead[size_t(n)];
}

void StoreLastRead(Door& door) {
  const CurrentConference& cur = door.conference.current;
  if (cur.number < 0 || cur.number > MAX_CONFERENCE_NUMBER) return;
  door.lastRead[size_t(cur.number)] = cur.lastRead;
}

bool IsConferenceAvailable(Door& door) {
  const CurrentConference& cur = door.conference.current;
  const SessionContext& s = door.session;
  int n = cur.number;
  if (ConferenceBit(s.registeredConfs, n)) return true;
  int16_t securityLevel = platform::GetS16(&s.usersRecord[USERS_SECURITY_LEVEL]);
  if (cur.requiredSecurity > securityLevel) return false;
  if (cur.isPrivate == 1) return false;
  return !ConferenceBit(s.lockedOutConfs, n);
}

int16_t HighestConference(const Door& door) {
  int highest = door.user.maxConference;
  if (highest > int(door.session.areaCount)) highest = door.session.areaCount;
  return int16_t(std::min(highest, MAX_CONFERENCE_NUMBER));
}

void BuildConferenceTable(Door& door) {
  ConferenceState& c = door.conference;
  LoadConference(door, 0);  // sets newsFile even when conference 0 is not listed
  c.table.clear();
  bool capitalize = door.config.capitalize == "YES";
  int16_t highest = HighestConference(door);
  for (int16_t n = 0; n <= highest && c.table.size() < size_t(MAX_CONFERENCE_NUMBER); ++n) {
    LoadConference(door, n);
    if (c.current.present != 'X' || !IsConferenceAvailable(door)) continue;
    std::string listName = c.current.name.substr(0, 13);
    if (capitalize) {
      listName[0] = UpperAscii(listName[0]);
      for (size_t i = 1; i < listName.size(); ++i) listName[i] = LowerAscii(listName[i]);
    }
    c.table.push_back({n, listName});
  }
  c.count = int16_t(c.table.size());
  c.countMinusOne = int16_t(c.count - 1);
}

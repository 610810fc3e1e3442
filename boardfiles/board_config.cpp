// PCBOARD.DAT, the conference file, the current conference and the table of
// the conferences the caller may read.
#include "boardfiles/board_config.h"

#include <algorithm>

#include "platform/bytes.h"

namespace {

using platform::Access;
using platform::DosFile;
using platform::ErrorPolicy;
using platform::Sharing;
using platform::WithRetry;

// Opens a board file for reading: shared in multinode mode.
DosFile OpenBoardFile(const std::string& path, const platform::DataAccess& access) {
  return WithRetry(access.policy, [&] {
    return platform::OpenWithRetry(access, path, Access::Read, Sharing::DenyNone);
  });
}

// Only a read of 0 bytes ends the loop, so a short read is not mistaken for the end. A file of
// 10,000 bytes comes as 8192, then 1808, then 0. Each chunk has its own retry at an unchanged
// offset, so a repeated read neither skips nor doubles bytes.
std::string ReadWholeFile(DosFile& file, ErrorPolicy& policy) {
  std::string bytes;
  char chunk[8192];
  int64_t at = 0;
  for (;;) {
    size_t got = WithRetry(policy, [&] { return file.ReadAt(at, chunk, sizeof chunk); });
    if (got == 0) break;
    bytes.append(chunk, got);
    at += int64_t(got);
  }
  return bytes;
}

// Text longer than width is cut, so the result is exactly width characters.
std::string PadTo(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

bool HasNul(const uint8_t* p, size_t width) {
  return std::find(p, p + width, 0) != p + width;
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

// Eight conferences to a byte, lowest bit first: conference 10 is bit 2 of byte 1. Numbers beyond
// the end of the field count as not set, so a short field is allowed.
bool ConferenceBit(const std::vector<uint8_t>& field, int n) {
  if (n < 0) return false;
  size_t byte = size_t(n) / 8;
  return byte < field.size() && (field[byte] >> (n % 8)) & 1;
}

BoardConfig ReadBoardConfig(const std::string& pcbDir, const platform::DataAccess& access) {
  std::string path = pcbDir + "PCBOARD.DAT";
  DosFile file = OpenBoardFile(path, access);
  std::vector<std::string> lines = platform::SplitTextLines(ReadWholeFile(file, access.policy));
  file.Close();
  // A file that ends before line 180 is input past its end.
  if (lines.size() < size_t(PCBOARD_DAT_LINES))
    throw platform::DosError(platform::ERR_INPUT_PAST_END, path + " ends before line 180");
  BoardConfig b;
  b.sysopName = lines[1];
  b.callerLogPath = lines[29];
  b.conferenceFileBase = lines[30];
  b.welcomeFile = lines[35];
  b.goodbyeFile = lines[46];
  b.boardName = lines[93];
  b.colourParamB = lines[109];
  b.colourParamA = lines[110];
  return b;
}

// The flag lets the number be added once only, however often this is called: "CALLER" becomes
// "CALLER3" for node 3 and stays so. In single-node mode the path is left alone.
void AppendNodeToCallerLog(BoardConfig& board, const platform::DataAccess& access,
                           uint8_t nodeNumber) {
  if (!access.multinode || board.callerLogHasNode) return;
  board.callerLogPath += std::to_string(int(nodeNumber));
  board.callerLogHasNode = true;
}

// Parameter A goes before B: "1" and "37" give ESC[1;37m.
std::string ColourRestoreSequence(const BoardConfig& board) {
  return "\x1b[" + board.colourParamA + ";" + board.colourParamB + "m";
}

// Must run before LoadConference, which marks every conference absent while the file is closed.
// The file stays open in the state for the later record reads.
void OpenConferenceFile(ConferenceState& c, const BoardConfig& board,
                        const platform::DataAccess& access) {
  std::string path = board.conferenceFileBase + ".@@@";
  c.file = OpenBoardFile(path, access);
  uint8_t size[CONF_SIZE_BYTES];
  size_t got = WithRetry(access.policy, [&] { return c.file.ReadAt(0, size, sizeof size); });
  if (got < sizeof size)
    throw platform::DosError(platform::ERR_INPUT_PAST_END, path + " has no record size");
  c.recordSize = platform::GetU16(size);
  // Every record is read 548 bytes long; smaller records would run into the
  // next conference's, so such a file is not the board's conference file.
  if (c.recordSize < CONFERENCE_RECORD_READ)
    throw BoardFileDamaged(platform::ERR_INPUT_PAST_END,
                           "Conference file " + path + ": record size " +
                               std::to_string(c.recordSize) + " is below " +
                               std::to_string(CONFERENCE_RECORD_READ));
}

namespace {

// Bytes a walk reads at once: about a hundred records.
constexpr size_t READ_AHEAD_BYTES = 64 * 1024;

// Reads the record at `offset` into r; returns the bytes there are of it.
size_t ReadConferenceRecord(ConferenceState& c, int64_t offset,
                            std::array<uint8_t, CONFERENCE_RECORD_READ>& r, ErrorPolicy& policy) {
  if (!c.readingAhead)
    return WithRetry(policy, [&] { return c.file.ReadAt(offset, r.data(), r.size()); });
  // A record is served from memory only if it lies wholly inside the piece. With 548-byte records,
  // a piece starting at offset 2 holds records 0 to 118; record 119 runs past its end, so a new
  // piece is read from offset 65214.
  const int64_t end = c.readAheadAt + int64_t(c.readAhead.size());
  if (offset < c.readAheadAt || offset + int64_t(r.size()) > end) {
    // A record past the piece read ends it: the next piece starts there.
    c.readAhead.resize(std::max(READ_AHEAD_BYTES, r.size()));
    const size_t got = WithRetry(
        policy, [&] { return c.file.ReadAt(offset, c.readAhead.data(), c.readAhead.size()); });
    c.readAhead.resize(got);
    c.readAheadAt = offset;
  }
  const size_t from = size_t(offset - c.readAheadAt);
  // Near the end of the file fewer bytes than a record may be left. The inner min keeps the
  // unsigned subtraction from wrapping, and the caller sees the short count.
  const size_t got = std::min(r.size(), c.readAhead.size() - std::min(from, c.readAhead.size()));
  std::copy_n(c.readAhead.begin() + ptrdiff_t(from), got, r.begin());
  return got;
}

}  // namespace

// Callers must test present before using the other fields: it becomes 'X' only after every check
// has passed. A refused record can leave the fields mixed, some from this conference and some from
// the one loaded before.
void LoadConference(ConferenceState& c, const LastReadTable& lastRead, int16_t n,
                    ErrorPolicy& policy) {
  CurrentConference& cur = c.current;
  // Conferences above 500 have no last-read entry and are not supported.
  if (n < 0 || n > MAX_CONFERENCE_NUMBER || !c.file.IsOpen() ||
      c.recordSize < CONFERENCE_RECORD_READ) {
    cur.present = ' ';
    return;
  }
  std::array<uint8_t, CONFERENCE_RECORD_READ> r{};
  // Records follow the size field without gaps: with a record size of 548, conference 3 starts at
  // 2 + 3 * 548 = 1646. The product is taken in 64 bits.
  int64_t offset = CONF_SIZE_BYTES + int64_t(n) * c.recordSize;
  size_t got = ReadConferenceRecord(c, offset, r, policy);
  if (got < r.size()) {  // the record lies beyond the end of the file
    cur.present = ' ';
    return;
  }
  if (!HasNul(&r[CONF_NAME], CONF_NAME_LENGTH)) {
    cur.present = ' ';
    return;
  }
  cur.name = PadTo(platform::GetCString(&r[CONF_NAME], CONF_NAME_LENGTH), CONF_NAME_LENGTH);
  cur.number = n;
  cur.bulletinList = platform::GetField(&r[CONF_BULLETIN_LIST], CONF_BULLETIN_LIST_LENGTH);
  cur.uploadDir = platform::GetField(&r[CONF_UPLOAD_DIR], CONF_UPLOAD_DIR_LENGTH);
  cur.dirList = platform::GetField(&r[CONF_DIR_LIST], CONF_DIR_LIST_LENGTH);
  // A name of blanks only marks an unused record. By now name and number have already been
  // replaced.
  if (cur.name.find_last_not_of(' ') == std::string::npos) {
    cur.present = ' ';
    return;
  }
  if (!HasNul(&r[CONF_MESSAGE_BASE], CONF_MESSAGE_BASE_LENGTH)) {
    cur.present = ' ';
    return;
  }
  cur.messageBase = PadTo(platform::GetCString(&r[CONF_MESSAGE_BASE], CONF_MESSAGE_BASE_LENGTH),
                          CONF_MESSAGE_BASE_LENGTH);
  // Conference 0's news field without NUL is taken whole (32 bytes).
  if (n == 0)
    cur.newsFile = PadTo(platform::GetCString(&r[CONF_NEWS], CONF_NEWS_LENGTH), CONF_NEWS_LENGTH);
  cur.requiredSecurity = platform::GetS16(&r[CONF_SECURITY]);
  cur.echoMail = r[CONF_ECHO] == 1 ? 1 : 0;
  // The byte says "public", the field the opposite: any value but 1 makes the conference private.
  cur.isPrivate = r[CONF_PUBLIC] == 1 ? 0 : 1;
  cur.forcePrivate = r[CONF_FORCE_PRIVATE] == 1 ? 1 : 0;
  cur.present = 'X';
  cur.lastRead = lastRead[size_t(n)];
}

// The counterpart of the last line of LoadConference: a changed pointer reaches the table only
// through this call, so it has to come before another conference is loaded.
void StoreLastRead(const CurrentConference& cur, LastReadTable& lastRead) {
  if (cur.number < 0 || cur.number > MAX_CONFERENCE_NUMBER) return;
  lastRead[size_t(cur.number)] = cur.lastRead;
}

// The order decides: registration admits the caller whatever the security level, privacy or
// lock-out bit say. The lock-out bit counts only for public conferences whose level the caller
// reaches.
bool IsConferenceAvailable(const CurrentConference& cur, const ConferenceRights& rights) {
  int n = cur.number;
  if (ConferenceBit(rights.registered, n)) return true;
  if (cur.requiredSecurity > rights.securityLevel) return false;
  if (cur.isPrivate == 1) return false;
  return !ConferenceBit(rights.lockedOut, n);
}

// The smallest of the three limits wins: 600 and 550 give 500. Comparing as int keeps area counts
// above 32767 from turning negative.
int16_t HighestConference(int16_t maxConference, uint16_t areaCount) {
  int highest = maxConference;
  if (highest > int(areaCount)) highest = areaCount;
  return int16_t(std::min(highest, MAX_CONFERENCE_NUMBER));
}

// Leaves c.current at the last conference tried, not the one that was current before, so the
// caller must load its conference again.
void BuildConferenceTable(ConferenceState& c, const LastReadTable& lastRead,
                          const ConferenceListing& listing, ErrorPolicy& policy) {
  ConferenceWalk walk(c);
  LoadConference(c, lastRead, 0, policy);  // sets newsFile even when conference 0 is not listed
  c.table.clear();
  for (int16_t n = 0; n <= listing.highest && c.table.size() < size_t(MAX_CONFERENCE_NUMBER); ++n) {
    LoadConference(c, lastRead, n, policy);
    if (c.current.present != 'X' || !IsConferenceAvailable(c.current, listing.rights)) continue;
    // The name is padded and not blank here, so listName[0] exists. With capitalize, "MAIN BOARD"
    // is listed as "Main board": only the very first letter stays upper case.
    std::string listName = c.current.name.substr(0, 13);
    if (listing.capitalize) {
      listName[0] = UpperAscii(listName[0]);
      for (size_t i = 1; i < listName.size(); ++i) listName[i] = LowerAscii(listName[i]);
    }
    c.table.push_back({n, listName});
  }
  c.count = int16_t(c.table.size());
}

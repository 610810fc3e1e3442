// Writes a board for tests and the sample: see board_writer.h.
#include "testsupport/board_writer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "boardfiles/users_sys.h"
#include "platform/bytes.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using platform::GetCString;
using platform::GetField;
using platform::GetS16;
using platform::GetS32;
using platform::GetU16;
using platform::PutField;
using platform::PutS16;
using platform::PutS32;
using platform::PutU16;

namespace testsupport {

namespace {

// Text field NUL-terminated within its width (cut to width - 1).
void PutCString(uint8_t* p, size_t width, const std::string& text) {
  // Cutting to width - 1 leaves room for at least one NUL, and the NUL padding covers the rest of
  // the field, so no filler byte shows behind the text. A 26-byte name field therefore holds at
  // most 25 characters. The width must be at least 1.
  std::string cut = text.substr(0, width - 1);
  PutField(p, width, cut, '\0');
}

// Conference n is bit n % 8, lowest bit first, of byte n / 8: {1, 2} gives 2 + 4 = 6 in byte 0.
// Numbers that are negative or beyond the field are skipped, and a repeated number changes nothing
// because the bits are ORed in.
void SetBits(std::vector<uint8_t>& field, const std::vector<int>& conferences) {
  for (int n : conferences)
    if (n >= 0 && size_t(n / 8) < field.size()) field[size_t(n / 8)] |= uint8_t(1 << (n % 8));
}

std::string DefaultBase(int n) {
  return n == 0 ? "C:\\PCB\\MAIN\\MSGS" : "C:\\PCB\\CONF" + std::to_string(n) + "\\MSGS";
}

// Blanks and NULs both count as padding, so a name cut from a fixed-width field compares equal to
// the plain name whichever of the two fills the field.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

}  // namespace

// Drive C: is matched in either case. A path without it comes back exactly as given, backslashes
// included. The case of the names is kept.
std::string BoardHostPath(const std::string& root, const std::string& dosPath) {
  std::string rest;
  if (dosPath.size() >= 2 && (dosPath[0] == 'C' || dosPath[0] == 'c') && dosPath[1] == ':')
    rest = dosPath.substr(2);
  else
    return dosPath;
  for (char& c : rest)
    if (c == '\\') c = '/';
  // A path without a backslash after the drive, such as C:PCB, is taken from the root of the drive
  // and becomes root/PCB.
  if (rest.empty() || rest[0] != '/') rest = "/" + rest;
  return root + rest;
}

void WriteTextLines(const std::string& hostPath, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteFileBytes(hostPath, text);
}

// PCBOARD.SYS, 144 bytes:
//   0 2+2+2 flags    9 2 errorCorrected ("-1")   11 1 graphics ('Y')
//  18 5 connect speed  23 s16 user record  25 15 first name
//  52 s16 logon minute  54 s16 time used  61 s16 time allowed
//  63 s16 download allowance  65 1 current conference  84 25 full name
// 109 s16 minutes remaining  111 1 node  125 1 COM port digit
void WritePcbSys(const std::string& hostPath, const CallerPlan& caller, const CallPlan& call,
                 uint8_t fill) {
  // The array has no initial values, so the fill must come before the fields. It also gives the
  // bytes between the fields, such as 6 to 8, a known value.
  std::array<uint8_t, PCBSYS_LENGTH> b;
  b.fill(fill);
  PutField(&b[0], 6, call.flags);
  PutField(&b[9], 2, call.errorCorrected ? "-1" : " 0");
  b[11] = call.graphics ? 'Y' : 'N';
  PutField(&b[18], 5, call.connectSpeed);
  PutS16(&b[23], caller.userRecordNumber);
  PutField(&b[25], 15, caller.firstName);
  PutS16(&b[52], call.logonMinute);
  PutS16(&b[54], call.timeUsed);
  PutS16(&b[61], call.timeAllowed);
  PutS16(&b[63], call.downloadAllowance);
  b[65] = call.currentConference;
  PutField(&b[84], 25, caller.name);
  PutS16(&b[109], call.minutesRemaining);
  b[111] = call.node;
  // The port is stored as its digit character, '1' and not the number 1.
  b[125] = uint8_t(call.comPort);
  WriteFileBytes(hostPath, b.data(), b.size());
}

// USERS.SYS: 40-byte header (areaCount u16 at 8, updatedFlag at 39), then
// the 218-byte record:
//   0 26 name (NUL)  26 25 city (NUL)  64 14 dataPhone  78 14 voicePhone
//  92 u16 lastDateOn  94 6 lastTimeOn  105 s16 securityLevel  107 s16 timesOn
// 109 1 pageLength  110 s16 uploadCount  114 s32 downloadBytes
// 180 s16 minutesToday  182 u16 expiryDate
// then areaCount s32 last-read pointers, then four bit fields of areaCount
// bytes: registered, locked out, third, confBits4.
void WriteUsersSys(const std::string& hostPath, const CallerPlan& caller, uint16_t areaCount,
                   uint8_t fill) {
  // Each conference takes 8 bytes after the record: 4 for its last-read pointer and 1 in each of
  // the four bit fields. Three conferences make 40 + 218 + 24 = 282 bytes.
  std::vector<uint8_t> b(size_t(USERS_HEADER_LENGTH + USERS_RECORD_LENGTH) + 8u * areaCount, fill);
  PutU16(&b[8], areaCount);
  // Set explicitly because the filler may be nonzero and would otherwise show here as the flag.
  b[39] = 0;
  uint8_t* r = &b[USERS_HEADER_LENGTH];
  PutCString(r + 0, 26, caller.name);
  PutCString(r + 26, 25, caller.city);
  PutCString(r + 64, 14, caller.dataPhone);
  PutCString(r + 78, 14, caller.voicePhone);
  PutU16(r + 92, caller.lastDateOn);
  PutField(r + 94, 6, caller.lastTimeOn);
  PutS16(r + USERSREC_SECURITY, caller.securityLevel);
  PutS16(r + 107, caller.timesOn);
  r[109] = caller.pageLength;
  PutS16(r + 110, caller.uploadCount);
  PutS32(r + 114, caller.downloadBytes);
  PutS16(r + 180, caller.minutesToday);
  PutU16(r + 182, caller.expiryDate);
  size_t pos = USERS_HEADER_LENGTH + USERS_RECORD_LENGTH;
  // Every area gets a pointer: a short lastRead is made up with 0 rather than filler, and entries
  // beyond areaCount are dropped.
  for (size_t i = 0; i < areaCount; ++i)
    PutS32(&b[pos + 4 * i], i < caller.lastRead.size() ? caller.lastRead[i] : 0);
  pos += 4u * areaCount;
  const std::vector<int>* fields[4] = {&caller.registered, &caller.lockedOut, &caller.thirdField,
                                       &caller.confBits4};
  // The four fields carry no label in the file, so their order alone tells them apart;
  // ReadUsersSys walks them in the same order. Each is built from zeroed bytes so that the filler
  // never sets a bit.
  for (const std::vector<int>* field : fields) {
    std::vector<uint8_t> bits(areaCount, 0);
    SetBits(bits, *field);
    std::copy(bits.begin(), bits.end(), b.begin() + std::ptrdiff_t(pos));
    pos += areaCount;
  }
  WriteFileBytes(hostPath, b.data(), b.size());
}

// KORVEX.USR: 16-byte header (recordLength, highestConference, fixedLength
// 251, userCount, 8 zero bytes); record 1 at 16: 0 parentRecord, 2 afterLink,
// 4 beforeLink, 6 ownRecord, 8 userName 25, 33 protocolLetter, 34 lastDate 8,
// 42 lastTime 5, 47 packetsUploaded, 49 messagesUploaded, 51
// packetsDownloaded, 53 optionFlags, 55 optionFlags2, 57 40 upload counts, 137
// 40 upload conferences (-1 free), 217 maxPacketK, 219 exclusionCount, 221 10
// exclusion slots, 241 reserved 10; then highestConference + 1 map bytes.
namespace {

// One record of KORVEX.USR at r, with its links and own number.
void PutDoorUser(uint8_t* r, const DoorUser& user, int16_t highestConference,
                 const std::array<int16_t, 4>& links) {
  // Expects r to point at a zeroed record of 251 + highestConference + 1 bytes, since whatever is
  // not put here, such as the counts of free upload slots, is left as it stands.
  const DoorUserPlan& plan = user.plan;
  const int fixed = 251;
  for (int i = 0; i < 4; ++i) PutS16(r + 2 * i, links[size_t(i)]);
  PutField(r + 8, 25, user.name);
  r[33] = uint8_t(plan.protocolLetter);
  PutField(r + 34, 8, plan.lastDate);
  PutField(r + 42, 5, plan.lastTime);
  PutS16(r + 47, plan.packetsUploaded);
  PutS16(r + 49, plan.messagesUploaded);
  PutS16(r + 51, plan.packetsDownloaded);
  PutS16(r + 53, plan.optionFlags);
  PutS16(r + 55, plan.optionFlags2);
  // All 40 slots are marked free first, because a zero left in a slot would name conference 0.
  // Uploads beyond the 40th are dropped.
  for (int i = 0; i < 40; ++i) PutS16(r + 137 + 2 * i, -1);
  for (size_t i = 0; i < plan.uploads.size() && i < 40; ++i) {
    PutS16(r + 137 + 2 * i, plan.uploads[i].first);
    PutS16(r + 57 + 2 * i, plan.uploads[i].second);
  }
  PutS16(r + 217, plan.maxPacketK);
  PutS16(r + 221, -1);  // exclusion slot 1: never used
  PutField(r + 241, 10, "         |");
  // The map has one byte for each conference from 0 to highestConference. A larger number would
  // write into the next record or past the buffer, so it is skipped. If a conference is listed
  // twice, the later mode stands.
  for (auto [conference, mode] : plan.selected)
    if (conference >= 0 && conference <= highestConference) r[fixed + conference] = mode;
}

// Names compared as the name tree orders them: trailing blanks dropped,
// bytes unsigned, a prefix first.
bool SortsBefore(const std::string& a, const std::string& b) {
  // The bytes are compared unsigned because plain char may be signed, which would put names with
  // bytes from 0x80 up ahead of the letters. Equal names give false, so the tree walk sends a
  // repeated name to the after side.
  std::string x = TrimRight(a), y = TrimRight(b);
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                      [](char p, char q) { return uint8_t(p) < uint8_t(q); });
}

}  // namespace

// Works in two passes: the first links all the users into the tree, the second writes the records.
// A record's links can still change while later users are added, so no record is written before
// the first pass ends.
void WriteDoorUsers(const std::string& hostPath, int16_t highestConference,
                    const std::vector<DoorUser>& users) {
  const int fixed = 251;
  // The length depends on the highest conference and is the same for each record in the file: 251
  // + 39 + 1 = 291 for the default plan.
  const int recordLength = fixed + highestConference + 1;
  std::vector<uint8_t> b(16 + size_t(recordLength) * users.size(), 0);
  PutS16(&b[0], int16_t(recordLength));
  PutS16(&b[2], highestConference);
  PutS16(&b[4], int16_t(fixed));
  PutS16(&b[6], int16_t(users.size()));
  // links[k]: parentRecord, afterLink, beforeLink, ownRecord of record k + 1;
  // each record hangs under the last one its name's walk from record 1 meets.
  std::vector<std::array<int16_t, 4>> links(users.size());
  for (size_t k = 0; k < users.size(); ++k) {
    // Records are numbered from 1, which leaves 0 free to mean "no link". Record 1 is the root and
    // keeps parent 0.
    links[k][3] = int16_t(k + 1);
    if (k == 0) continue;
    size_t at = 0;
    // Goes down from record 1 until the link on the wanted side is free. With M, C, T and D in
    // that order, D sorts before M, so the walk moves to C; D sorts after C, whose after link is
    // free, so C gets afterLink 4 and D gets parentRecord 2.
    for (;;) {
      bool before = SortsBefore(users[k].name, users[at].name);
      // A reference, so that the assignment below changes the link inside the parent's own entry.
      int16_t& link = links[at][before ? 2 : 1];
      if (link == 0) {
        link = int16_t(k + 1);
        links[k][0] = int16_t(at + 1);
        break;
      }
      at = size_t(link - 1);
    }
  }
  for (size_t k = 0; k < users.size(); ++k)
    PutDoorUser(&b[16 + k * size_t(recordLength)], users[k], highestConference, links[k]);
  WriteFileBytes(hostPath, b.data(), b.size());
}

// The lone user becomes record 1, the root, with no other links. The plan's present flag is not
// looked at here; WriteBoard tests it before calling.
void WriteDoorUserFile(const std::string& hostPath, const std::string& callerName,
                       const DoorUserPlan& plan) {
  WriteDoorUsers(hostPath, plan.highestConference, {DoorUser{callerName, plan}});
}

std::string SampleDoorDir() {
  // The ".." is resolved in the text alone, without a look at the disk, so the directory need not
  // exist for this call. WriteBoard does the checking.
  return (fs::path(platform::ExecutableDir()) / ".." / "share" / "korvex" / "door")
      .lexically_normal()
      .string();
}

BoardPaths WriteBoard(const std::string& dir, const BoardPlan& plan) {
  BoardPaths paths;
  paths.root = dir;
  paths.pcbDir = dir + "/PCB";
  paths.doorDir = dir + "/KORVEX";
  fs::create_directories(paths.pcbDir);
  fs::create_directories(paths.doorDir);

  const PcboardDat& dat = plan.pcboardDat;
  paths.pcboardDat = paths.pcbDir + "/PCBOARD.DAT";
  WritePcboardDat(paths.pcboardDat, dat);
  // Only the path is worked out here, for tests that read the log later.
  paths.callerLog = BoardHostPath(dir, dat.callerLogPath);
  if (!plan.welcomeLines.empty())
    WriteTextLines(BoardHostPath(dir, dat.welcomeFile), plan.welcomeLines);
  if (!plan.goodbyeLines.empty())
    WriteTextLines(BoardHostPath(dir, dat.goodbyeFile), plan.goodbyeLines);

  // Conference records, each present one with its message base.
  std::vector<ConferencePlan> records;
  for (size_t n = 0; n < plan.conferences.size(); ++n) {
    const BoardConference& conference = plan.conferences[n];
    // A copy, so that the default base can be filled in while the plan stays unchanged.
    ConferencePlan record = conference.record;
    // Settled before the path is derived and the record stored, so that the conference file and
    // the files on disk agree on the name.
    if (!record.absent && record.messageBase.empty()) record.messageBase = DefaultBase(int(n));
    std::string basePath;
    if (!record.absent && conference.writeBase) {
      basePath = BoardHostPath(dir, record.messageBase);
      fs::create_directories(fs::path(basePath).parent_path());
      WriteMessageBase(basePath, conference.lowMessage, conference.messages);
    }
    // Pushed even when empty, which keeps the index into messageBases equal to the conference
    // number. With writeBase false the record still names its base, but no path is listed.
    paths.messageBases.push_back(basePath);
    records.push_back(record);
  }
  paths.conferenceFile = BoardHostPath(dir, dat.conferenceFileBase) + ".@@@";
  fs::create_directories(fs::path(paths.conferenceFile).parent_path());
  WriteConferenceFile(paths.conferenceFile, records);

  paths.pcboardSys = paths.pcbDir + "/PCBOARD.SYS";
  WritePcbSys(paths.pcboardSys, plan.caller, plan.call, plan.pcbSysFill);
  paths.usersSys = paths.pcbDir + "/USERS.SYS";
  WriteUsersSys(paths.usersSys, plan.caller, plan.areaCount, plan.usersFill);

  // The door's home directory.
  if (plan.sampleDoorFiles || plan.sampleConfig) {
    // KORVEX.CFG serves as the mark of the right directory, so it must be there even when only the
    // other door files are copied. The throw comes after the files under PCB have been written.
    const fs::path sample = plan.sampleDir.empty() ? SampleDoorDir() : plan.sampleDir;
    if (!fs::is_regular_file(sample / "KORVEX.CFG"))
      throw std::runtime_error("the sample door files are not in " + sample.string());
    for (const fs::directory_entry& entry : fs::directory_iterator(sample)) {
      if (!entry.is_regular_file()) continue;
      bool isConfig = entry.path().filename() == "KORVEX.CFG";
      // The two switches are independent: the config file follows sampleConfig and every other
      // regular file follows sampleDoorFiles. Subdirectories are not copied.
      if (isConfig ? !plan.sampleConfig : !plan.sampleDoorFiles) continue;
      fs::copy_file(entry.path(), fs::path(paths.doorDir) / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
  }
  paths.doorConfig = paths.doorDir + "/KORVEX.CFG";
  // The loop above copies KORVEX.CFG only when sampleConfig is set, so the file has exactly one
  // source.
  if (!plan.sampleConfig) WriteTextLines(paths.doorConfig, plan.doorConfig);
  paths.doorUserFile = paths.doorDir + "/KORVEX.USR";
  // The record goes under the caller's full name, the same name USERS.SYS carries. Without a
  // planned user, a KORVEX.USR already in the directory is left alone.
  if (plan.doorUser.present) WriteDoorUserFile(paths.doorUserFile, plan.caller.name, plan.doorUser);
  return paths;
}

StoredPcbSys ReadStoredPcbSys(const std::string& hostPath) {
  StoredPcbSys s;
  std::string bytes = ReadFileBytes(hostPath);
  s.raw.assign(bytes.begin(), bytes.end());
  // The fields are read from a copy padded with zeros to the full length, so a short file gives
  // zero bytes instead of a read past the end. The raw member keeps the real length.
  std::vector<uint8_t> b = s.raw;
  b.resize(std::max<size_t>(b.size(), PCBSYS_LENGTH), 0);
  s.flags = GetField(&b[0], 6);
  s.errorCorrected = GetField(&b[9], 2);
  s.graphics = char(b[11]);
  s.connectSpeed = GetField(&b[18], 5);
  s.userRecordNumber = GetS16(&b[23]);
  s.firstName = GetField(&b[25], 15);
  s.logonMinute = GetS16(&b[52]);
  s.fullName = GetField(&b[84], 25);
  s.minutesRemaining = GetS16(&b[109]);
  s.node = b[111];
  s.comPort = char(b[125]);
  return s;
}

StoredUsersSys ReadUsersSys(const std::string& hostPath) {
  StoredUsersSys s;
  std::string bytes = ReadFileBytes(hostPath);
  s.raw.assign(bytes.begin(), bytes.end());
  std::vector<uint8_t> b = s.raw;
  const size_t fixed = USERS_HEADER_LENGTH + USERS_RECORD_LENGTH;
  // The first of two paddings: the header and record must be present before areaCount can be read,
  // and only areaCount tells how long the rest should be.
  b.resize(std::max(b.size(), fixed), 0);
  std::copy_n(b.begin(), USERS_HEADER_LENGTH, s.header.begin());
  std::copy_n(b.begin() + USERS_HEADER_LENGTH, USERS_RECORD_LENGTH, s.record.begin());
  s.areaCount = GetU16(&b[8]);
  s.updatedFlag = b[39];
  // Points into s.record and not into b, whose storage may move when it is resized below.
  const uint8_t* r = s.record.data();
  s.name = GetCString(r, 26);
  s.city = GetCString(r + 26, 25);
  s.dataPhone = GetCString(r + 64, 14);
  s.voicePhone = GetCString(r + 78, 14);
  s.lastDateOn = GetU16(r + 92);
  s.lastTimeOn = GetField(r + 94, 6);
  s.securityLevel = GetS16(r + USERSREC_SECURITY);
  s.timesOn = GetS16(r + 107);
  s.pageLength = r[109];
  s.uploadCount = GetS16(r + 110);
  s.downloadBytes = GetS32(r + 114);
  s.minutesToday = GetS16(r + 180);
  s.expiryDate = GetU16(r + 182);
  // Room for the pointers and bit fields the header promises; what a cut-off file lacks reads as
  // 0.
  b.resize(std::max(b.size(), fixed + 8u * s.areaCount), 0);
  for (size_t i = 0; i < s.areaCount; ++i) s.lastRead.push_back(GetS32(&b[fixed + 4 * i]));
  size_t pos = fixed + 4u * s.areaCount;
  for (std::vector<uint8_t>* field : {&s.registered, &s.lockedOut, &s.thirdField, &s.confBits4}) {
    field->assign(b.begin() + std::ptrdiff_t(pos), b.begin() + std::ptrdiff_t(pos + s.areaCount));
    pos += s.areaCount;
  }
  return s;
}

StoredCallerLog ReadCallerLog(const std::string& hostPath) {
  StoredCallerLog log;
  std::string bytes = ReadFileBytes(hostPath);
  if (bytes.size() % LOG_LINE_LENGTH != 0) log.wellFormed = false;
  // Only whole 64-byte lines are returned, without their CR LF. A line with a wrong ending is
  // still listed but clears wellFormed; a leftover tail clears it and is not listed.
  for (size_t pos = 0; pos + LOG_LINE_LENGTH <= bytes.size(); pos += LOG_LINE_LENGTH) {
    if (bytes.compare(pos + 62, 2, "\r\n") != 0) log.wellFormed = false;
    log.lines.push_back(bytes.substr(pos, 62));
  }
  return log;
}

// Scans the records in file order and does not follow the tree links, so it finds a user even
// where the links are wrong. The first match is taken.
StoredDoorUser ReadDoorUser(const std::string& hostPath, const std::string& name) {
  StoredDoorUser u;
  std::string bytes = ReadFileBytes(hostPath);
  if (bytes.size() < 16) return u;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  u.recordLength = GetS16(b);
  u.highestConference = GetS16(b + 2);
  u.userCount = GetS16(b + 6);
  const size_t fixed = 251;
  // Also stops a negative length before it is turned into an unsigned offset. The header values
  // read so far are returned, with found still false.
  if (u.recordLength < int16_t(fixed)) return u;
  const std::string key = TrimRight(name);
  for (int k = 1; k <= u.userCount; ++k) {
    size_t at = 16 + size_t(k - 1) * size_t(u.recordLength);
    // A record cut off by the end of the file ends the search, whatever userCount says.
    if (at + size_t(u.recordLength) > bytes.size()) break;
    const uint8_t* r = b + at;
    if (TrimRight(GetField(r + 8, 25)) != key) continue;
    u.found = true;
    u.record = k;
    u.userName = GetField(r + 8, 25);
    u.protocolLetter = char(r[33]);
    u.lastDate = GetField(r + 34, 8);
    u.lastTime = GetField(r + 42, 5);
    u.packetsUploaded = GetS16(r + 47);
    u.messagesUploaded = GetS16(r + 49);
    u.packetsDownloaded = GetS16(r + 51);
    u.optionFlags = GetS16(r + 53);
    u.optionFlags2 = GetS16(r + 55);
    u.maxPacketK = GetS16(r + 217);
    // The map's size comes from the record length, not from highestConference: 291 - 251 = 40
    // bytes.
    u.conferenceMap.assign(r + fixed, r + u.recordLength);
    break;
  }
  return u;
}

uint16_t DayNumberOf(int year, int month, int day) {
  using namespace std::chrono;
  // The chrono names are spelled out because the parameters year, month and day hide them.
  sys_days date = year_month_day{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                 std::chrono::day(unsigned(day))};
  // Counting from 31 December 1899 makes 1 January 1900 day 1. The result holds 16 bits, so dates
  // past day 65535 wrap.
  sys_days base = year_month_day{std::chrono::year(1899), December, std::chrono::day(31)};
  return uint16_t((date - base).count());
}

}  // namespace testsupport

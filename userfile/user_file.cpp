// KORVEX.USR header, records and name tree.
#include "userfile/user_file.h"

#include <algorithm>
#include <array>

#include "platform/bytes.h"

namespace userfile {

namespace {

[[noreturn]] void Damaged(int number, const std::string& what) {
  throw UserFileDamaged(number, "KORVEX.USR is damaged: " + what);
}

// First 33 bytes of a record: the part the name search reads (links, own
// number, name; US_* offsets).
struct TreeNode {
  std::array<uint8_t, TREE_PART_LENGTH> bytes{};
  int16_t afterLink() const { return platform::GetS16(bytes.data() + US_AFTER_LINK); }
  int16_t beforeLink() const { return platform::GetS16(bytes.data() + US_BEFORE_LINK); }
  std::string key() const {
    return NameKey(platform::GetField(bytes.data() + US_USER_NAME, USER_NAME_LENGTH));
  }
};

TreeNode ReadTreeNode(platform::DosFile& file, const UserFileHeader& header, int n) {
  TreeNode node;
  if (file.ReadAt(RecordOffset(header, n), node.bytes.data(), node.bytes.size()) !=
      node.bytes.size()) {
    Damaged(platform::ERR_INPUT_PAST_END, "record " + std::to_string(n) + " is cut short");
  }
  return node;
}

// A link followed from record k must name a later record within the file.
void CheckLink(const UserFileHeader& header, int k, int link) {
  if (link <= k || link > header.userCount) {
    Damaged(ERR_BAD_RECORD_NUMBER, "record " + std::to_string(k) + " links to record " +
                                       std::to_string(link) + " (valid: " + std::to_string(k + 1) +
                                       " to " + std::to_string(header.userCount) + ")");
  }
}

// Where a walk of the tree stopped without finding the key: the last record
// read, and the side (order < 0: before) whose link is empty.
struct WalkEnd {
  int record = 0;
  int order = 0;
  TreeNode node;
};

// Walks the tree from record 1 towards `key`, counting reads and keeping the
// last name read in `result`; sets result.record when the key is found.
// Every link followed is checked before it is used.
WalkEnd WalkTree(platform::DosFile& file, const UserFileHeader& header, const std::string& key,
                 UserLookup& result) {
  WalkEnd end;
  int k = 1;
  for (;;) {
    end.node = ReadTreeNode(file, header, k);
    ++result.reads;
    result.closestName = end.node.key();
    end.record = k;
    end.order = CompareKeys(key, result.closestName);
    if (end.order == 0) {
      result.record = int16_t(k);
      return end;
    }
    int link = end.order < 0 ? end.node.beforeLink() : end.node.afterLink();
    if (link == 0) return end;
    CheckLink(header, k, link);
    k = link;
  }
}

// The header the one-step repair mends: one conference too many for the
// record length.
bool NeedsRepair(const UserFileHeader& h) {
  return h.recordLength != 0 && int(h.fixedLength) + h.highestConference == h.recordLength;
}

// Writes one int16 word in place (of the header or a record's links).
void WriteWord(platform::DosFile& file, int64_t offset, int16_t value) {
  uint8_t bytes[2];
  platform::PutS16(bytes, value);
  file.WriteAt(offset, bytes, 2);
}

}  // namespace

// Header (16 bytes, UH_* offsets): recordLength, highestConference,
// fixedLength, userCount, then 8 reserved bytes (zero).
UserFileHeader ReadUserFileHeader(platform::DosFile& file) {
  std::array<uint8_t, HEADER_LENGTH> bytes{};
  file.ReadAt(0, bytes.data(), bytes.size());
  UserFileHeader header;
  header.recordLength = platform::GetS16(bytes.data() + UH_RECORD_LENGTH);
  header.highestConference = platform::GetS16(bytes.data() + UH_HIGHEST_CONFERENCE);
  header.fixedLength = platform::GetS16(bytes.data() + UH_FIXED_LENGTH);
  header.userCount = platform::GetS16(bytes.data() + UH_USER_COUNT);
  return header;
}

void WriteUserFileHeader(platform::DosFile& file, const UserFileHeader& header) {
  std::array<uint8_t, HEADER_LENGTH> bytes{};
  platform::PutS16(bytes.data() + UH_RECORD_LENGTH, header.recordLength);
  platform::PutS16(bytes.data() + UH_HIGHEST_CONFERENCE, header.highestConference);
  platform::PutS16(bytes.data() + UH_FIXED_LENGTH, header.fixedLength);
  platform::PutS16(bytes.data() + UH_USER_COUNT, header.userCount);
  file.WriteAtOrRestore(0, bytes.data(), bytes.size());
}

bool RepairUserFileHeader(platform::DosFile& file, UserFileHeader& header) {
  if (!NeedsRepair(header)) return false;
  --header.highestConference;
  WriteWord(file, UH_HIGHEST_CONFERENCE, header.highestConference);
  return true;
}

void CheckUserFileHeader(const UserFileHeader& header, int64_t fileSize) {
  UserFileHeader h = header;
  if (NeedsRepair(h)) --h.highestConference;
  if (h.recordLength == 0) {
    // An empty header over records would make the door start the file
    // afresh on top of them.
    if (fileSize > HEADER_LENGTH) {
      Damaged(ERR_BAD_RECORD_LENGTH,
              "recordLength is 0 but the file holds " + std::to_string(fileSize) + " bytes");
    }
    return;
  }
  if (h.recordLength < FIXED_PART_LENGTH + 1 || h.fixedLength != FIXED_PART_LENGTH ||
      h.highestConference < 0 || int(h.fixedLength) + h.highestConference + 1 != h.recordLength) {
    Damaged(ERR_BAD_RECORD_LENGTH, "recordLength " + std::to_string(h.recordLength) +
                                       " does not fit fixedLength " +
                                       std::to_string(h.fixedLength) + " and highestConference " +
                                       std::to_string(h.highestConference));
  }
  if (h.userCount < 0 || HEADER_LENGTH + int64_t(h.userCount) * h.recordLength > fileSize) {
    Damaged(platform::ERR_INPUT_PAST_END, "userCount " + std::to_string(h.userCount) +
                                              " is beyond the file's " + std::to_string(fileSize) +
                                              " bytes");
  }
}

UserFileHeader PrepareUserFileHeader(platform::DosFile& file) {
  UserFileHeader header = ReadUserFileHeader(file);
  // Checked before the repair writes anything.
  CheckUserFileHeader(header, file.Size());
  RepairUserFileHeader(file, header);
  if (header.recordLength == 0) {
    header = UserFileHeader{NEW_RECORD_LENGTH, DEFAULT_HIGHEST_CONFERENCE, FIXED_PART_LENGTH, 0};
    WriteUserFileHeader(file, header);
  }
  return header;
}

int64_t RecordOffset(const UserFileHeader& header, int n) {
  return HEADER_LENGTH + int64_t(n - 1) * header.recordLength;
}

UserSettings ReadUserRecord(platform::DosFile& file, const UserFileHeader& header, int n) {
  std::array<uint8_t, FIXED_PART_LENGTH> bytes{};
  if (file.ReadAt(RecordOffset(header, n), bytes.data(), bytes.size()) != bytes.size()) {
    Damaged(platform::ERR_INPUT_PAST_END, "record " + std::to_string(n) + " is cut short");
  }
  return DecodeUserSettings(bytes.data());
}

void WriteUserRecord(platform::DosFile& file, const UserFileHeader& header, int n,
                     const UserSettings& settings) {
  std::array<uint8_t, FIXED_PART_LENGTH> bytes{};
  EncodeUserSettings(settings, bytes.data());
  file.WriteAtOrRestore(RecordOffset(header, n), bytes.data(), bytes.size());
}

namespace {

// The map bytes a record holds: highestConference + 1, fewer when the header
// still needs the one-step repair (a record one byte short of that).
size_t MapBytesInRecord(const UserFileHeader& header) {
  size_t wanted = size_t(std::max<int>(header.highestConference, -1) + 1);
  int inRecord = header.recordLength - FIXED_PART_LENGTH;
  return std::min(wanted, size_t(std::max(inRecord, 0)));
}

}  // namespace

std::vector<uint8_t> ReadConferenceMap(platform::DosFile& file, const UserFileHeader& header,
                                       int n) {
  std::vector<uint8_t> map(size_t(header.highestConference) + 1, 0);
  const size_t inRecord = MapBytesInRecord(header);
  if (file.ReadAt(RecordOffset(header, n) + FIXED_PART_LENGTH, map.data(), inRecord) != inRecord) {
    Damaged(platform::ERR_INPUT_PAST_END, "record " + std::to_string(n) + " is cut short");
  }
  return map;
}

void WriteConferenceMap(platform::DosFile& file, const UserFileHeader& header, int n,
                        const std::vector<uint8_t>& map) {
  // Never more than the record holds, whatever the map's size.
  std::vector<uint8_t> bytes(MapBytesInRecord(header), 0);
  for (size_t i = 0; i < bytes.size() && i < map.size(); ++i) bytes[i] = map[i];
  file.WriteAt(RecordOffset(header, n) + FIXED_PART_LENGTH, bytes.data(), bytes.size());
}

namespace {

// Record n's bytes: the fixed part and as much of the map as the record
// holds, whatever the map's size.
std::vector<uint8_t> RecordBytes(const UserFileHeader& header, const UserSettings& settings,
                                 const std::vector<uint8_t>& map) {
  std::vector<uint8_t> bytes(size_t(FIXED_PART_LENGTH) + MapBytesInRecord(header), 0);
  EncodeUserSettings(settings, bytes.data());
  for (size_t i = 0; FIXED_PART_LENGTH + i < bytes.size() && i < map.size(); ++i)
    bytes[FIXED_PART_LENGTH + i] = map[i];
  return bytes;
}

}  // namespace

void WriteUserRecordAndMap(platform::DosFile& file, const UserFileHeader& header, int n,
                           const UserSettings& settings, const std::vector<uint8_t>& map) {
  std::vector<uint8_t> bytes = RecordBytes(header, settings, map);
  file.WriteAtOrRestore(RecordOffset(header, n), bytes.data(), bytes.size());
}

std::string NameKey(std::string_view name) {
  if (name.size() > USER_NAME_LENGTH) name = name.substr(0, USER_NAME_LENGTH);
  size_t end = name.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1));
}

int CompareKeys(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    auto x = uint8_t(a[i]), y = uint8_t(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

namespace {

// The link word of record k that leads to names sorting before (order < 0)
// or after its own.
int64_t LinkOffset(const UserFileHeader& header, int k, int order) {
  return RecordOffset(header, k) + (order < 0 ? US_BEFORE_LINK : US_AFTER_LINK);
}

// A creation cut off after the count was raised leaves the last record
// counted but unlinked. When the walk for its name ends at the record its
// parentRecord names, with the link on its side empty, that is where the
// cut-off creation was placing it, and the link is written now.
// Returns true when it wrote the link.
bool FinishInterruptedCreation(platform::DosFile& file, const UserFileHeader& header) {
  const int last = header.userCount;
  if (last < 2) return false;
  const UserSettings child = ReadUserRecord(file, header, last);
  if (child.parentRecord < 1 || child.parentRecord >= last) return false;
  if (child.afterLink != 0 || child.beforeLink != 0) return false;  // a new record has no links
  UserLookup walk;
  WalkEnd end = WalkTree(file, header, NameKey(child.userName), walk);
  if (walk.record != 0 || end.record != child.parentRecord) return false;
  WriteWord(file, LinkOffset(header, end.record, end.order), int16_t(last));
  return true;
}

// Appends record userCount + 1, then counts it, then links it. When the
// count or the link cannot be written, what was written is taken back.
void AppendUserRecord(platform::DosFile& file, UserFileHeader& header, const WalkEnd* under,
                      const NewUserRecord& record) {
  const int16_t oldCount = header.userCount;
  const int n = oldCount + 1;
  const int64_t oldLength = file.Size();
  std::vector<uint8_t> bytes = RecordBytes(header, record.settings, record.map);
  file.WriteAtOrRestore(RecordOffset(header, n), bytes.data(), bytes.size());
  try {
    WriteWord(file, UH_USER_COUNT, int16_t(n));
    if (under) WriteWord(file, LinkOffset(header, under->record, under->order), int16_t(n));
  } catch (const platform::DosError&) {
    try {
      WriteWord(file, UH_USER_COUNT, oldCount);
      if (file.Size() > oldLength) file.Truncate(oldLength);
    } catch (const platform::DosError&) {
      // Left counted and unlinked: the next creation finishes it.
    }
    throw;
  }
  header.userCount = int16_t(n);
}

}  // namespace

// Nothing is written before the walk has checked the path. A record cut
// off from its link earlier is linked before a new one is appended, as the
// new one would take its place as the last record.
UserLookup FindOrCreateUser(platform::DosFile& file, UserFileHeader& header, std::string_view name,
                            NewUserRecord newRecord) {
  UserLookup result;
  if (header.userCount == 0) {
    newRecord.settings.parentRecord = 0;
    AppendUserRecord(file, header, nullptr, newRecord);
    result.record = header.userCount;
    result.created = true;
    return result;
  }
  const std::string key = NameKey(name);
  WalkEnd end = WalkTree(file, header, key, result);
  if (result.record != 0) return result;
  // A record linked now may lie on this name's path: the walk is redone.
  if (FinishInterruptedCreation(file, header)) {
    result = UserLookup{};
    end = WalkTree(file, header, key, result);
    if (result.record != 0) return result;
  }
  if (header.userCount == INT16_MAX) {
    throw platform::DosError(platform::ERR_OVERFLOW, "KORVEX.USR holds 32767 users");
  }
  newRecord.settings.parentRecord = int16_t(end.record);
  AppendUserRecord(file, header, &end, newRecord);
  result.record = header.userCount;
  result.parentRecord = int16_t(end.record);
  result.created = true;
  return result;
}

UserLookup FindUser(platform::DosFile& file, const UserFileHeader& header, std::string_view name) {
  UserLookup result;
  if (header.userCount <= 0) return result;
  WalkTree(file, header, NameKey(name), result);
  return result;
}

}  // namespace userfile

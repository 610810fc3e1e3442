// KORVEX.USR as a file: the header with its repair and checks, records by
// number, and the name tree threaded through the records. Used by the door,
// the system manager and the conference tools; knows nothing of the door.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "userfile/user_settings.h"

namespace userfile {

constexpr std::string_view USER_FILE_NAME = "KORVEX.USR";
constexpr int16_t NEW_RECORD_LENGTH = FIXED_PART_LENGTH + DEFAULT_HIGHEST_CONFERENCE + 1;  // 291

// Error numbers of a damaged KORVEX.USR (the BASIC run-time numbers).
constexpr int ERR_BAD_RECORD_LENGTH = 59;  // header sizes do not fit together
constexpr int ERR_BAD_RECORD_NUMBER = 63;  // a tree link outside the file or a cycle
// A userCount beyond the file's length is ERR_INPUT_PAST_END (62).

// A KORVEX.USR whose header or tree cannot be trusted. Nothing has been
// written when it is thrown.
struct UserFileDamaged : platform::DosError {
  using platform::DosError::DosError;
};

// Reads the 16-byte header; bytes missing at the end of a short file read as 0.
UserFileHeader ReadUserFileHeader(platform::DosFile& file);
// Writes the 16-byte header (its eight reserved bytes as zeros); a write
// that fails leaves the file as it was.
void WriteUserFileHeader(platform::DosFile& file, const UserFileHeader& header);

// The one-step repair: when fixedLength + highestConference equals
// recordLength, highestConference is lowered by one in `header` and at
// offset 2 of the file. Returns true when it applied.
bool RepairUserFileHeader(platform::DosFile& file, UserFileHeader& header);

// Throws UserFileDamaged unless the header, as the one-step repair would
// leave it, describes records that fit the file: an empty header
// (recordLength 0) only on a file no longer than the header; otherwise
// fixedLength 251, highestConference >= 0, recordLength = fixedLength +
// highestConference + 1, and userCount records within the file.
void CheckUserFileHeader(const UserFileHeader& header, int64_t fileSize);

// The door's open of the file: read, repair, check, and a fresh
// header (291, 39, 251, 0) when the file is empty.
UserFileHeader PrepareUserFileHeader(platform::DosFile& file);

// Byte position of record n (1-based).
int64_t RecordOffset(const UserFileHeader& header, int n);

// Record n's fixed part, and its ConferenceByteMap of highestConference + 1
// bytes (found at FIXED_PART_LENGTH into the record). The map is read and
// written only within the record: under a header that still needs the
// one-step repair the record holds one map byte fewer, and the last byte
// then reads as 0 and is not written.
UserSettings ReadUserRecord(platform::DosFile& file, const UserFileHeader& header, int n);
void WriteUserRecord(platform::DosFile& file, const UserFileHeader& header, int n,
                     const UserSettings& settings);
std::vector<uint8_t> ReadConferenceMap(platform::DosFile& file, const UserFileHeader& header,
                                       int n);
void WriteConferenceMap(platform::DosFile& file, const UserFileHeader& header, int n,
                        const std::vector<uint8_t>& map);
// Record n whole, fixed part and map, in one positioned write: a program
// reading the record at the same time sees it before or after, never half,
// and a write that fails leaves the record as it was.
void WriteUserRecordAndMap(platform::DosFile& file, const UserFileHeader& header, int n,
                           const UserSettings& settings, const std::vector<uint8_t>& map);

// The search key of a name: cut to 25 characters, trailing blanks removed.
std::string NameKey(std::string_view name);
// Keys compare byte by byte as unsigned values; a prefix sorts first.
int CompareKeys(std::string_view a, std::string_view b);

struct UserLookup {
  int16_t record = 0;        // the record found, or the one created
  int16_t parentRecord = 0;  // of a record created: the record it hangs under
  bool created = false;      // FindOrCreateUser appended the record
  std::string closestName;   // trimmed name of the last record read
  int reads = 0;             // records read on the way
};

// A new caller's record as FindOrCreateUser writes it: the fixed part
// (its parentRecord is filled in) and the byte map.
struct NewUserRecord {
  UserSettings settings;
  std::vector<uint8_t> map;
};

// Walks the tree from record 1. Found: `record` is its number. Not found:
// `newRecord` is written as record userCount + 1, then userCount is raised
// (in `header` and at offset 6), then the parent's link is pointed at it,
// so that a write that fails or is cut off by a crash leaves at worst a
// counted record that no link reaches yet; the next creation finishes that
// link first (its parentRecord says where it belongs). A failed write puts
// back what was there before the error is thrown. Every link followed must
// lie in (k, userCount], as records are only appended under their parent;
// a link that does not throws UserFileDamaged before anything is written.
// A full file (userCount 32767) is ERR_OVERFLOW.
UserLookup FindOrCreateUser(platform::DosFile& file, UserFileHeader& header, std::string_view name,
                            NewUserRecord newRecord);

// The same walk without writing; `closestName` is the trimmed name of the
// last record read. With userCount 0 nothing is read.
UserLookup FindUser(platform::DosFile& file, const UserFileHeader& header, std::string_view name);

}  // namespace userfile

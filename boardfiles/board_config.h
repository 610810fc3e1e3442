// PCBOARD.DAT, the conference file, the current conference and the caller's
// readable conferences. Callable without a door: the system manager reads
// the conference names the same way.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/data_access.h"
#include "platform/error_policy.h"
#include "platform/errors.h"
#include "platform/files.h"

constexpr int MAX_CONFERENCE_NUMBER = 500;

// Conference record: the first CONFERENCE_RECORD_READ bytes of each record
// of the conference file, after its 2-byte record size. Text fields are
// NUL-terminated within their width.
constexpr int CONF_NAME = 0;             // 14 bytes
constexpr int CONF_PUBLIC = 14;          // 1: public
constexpr int CONF_FORCE_PRIVATE = 18;   // 1: replies are private
constexpr int CONF_ECHO = 19;            // 1: echo mail
constexpr int CONF_SECURITY = 20;        // signed 16-bit required security
constexpr int CONF_MESSAGE_BASE = 27;    // 32 bytes
constexpr int CONF_NEWS = 123;           // 32 bytes
constexpr int CONF_UPLOAD_DIR = 156;     // 29 bytes
constexpr int CONF_BULLETIN_LIST = 358;  // 33 bytes
constexpr int CONF_DIR_LIST = 482;       // 33 bytes
constexpr int CONF_NAME_LENGTH = 14;
constexpr int CONF_MESSAGE_BASE_LENGTH = 32;
constexpr int CONF_NEWS_LENGTH = 32;
constexpr int CONF_UPLOAD_DIR_LENGTH = 29;
constexpr int CONF_BULLETIN_LIST_LENGTH = 33;
constexpr int CONF_DIR_LIST_LENGTH = 33;
constexpr int CONF_SIZE_BYTES = 2;  // the file's leading record size
constexpr int CONFERENCE_RECORD_READ = 548;

using LastReadTable = std::array<int32_t, MAX_CONFERENCE_NUMBER + 1>;

struct BoardConfig {
  std::string sysopName;           // line 2
  std::string callerLogPath;       // line 30 (+ node number in multinode mode)
  std::string conferenceFileBase;  // line 31
  std::string welcomeFile;         // line 36
  std::string goodbyeFile;         // line 47
  std::string boardName;           // line 94
  std::string colourParamB;        // line 110
  std::string colourParamA;        // line 111
  bool callerLogHasNode = false;   // the node number has been appended
};

struct CurrentConference {
  int16_t number = 0;
  std::string name = std::string(14, ' ');
  std::string messageBase = std::string(32, ' ');
  std::string newsFile = std::string(32, ' ');
  int16_t echoMail = 0;
  int16_t isPrivate = 0;
  int16_t forcePrivate = 0;
  int32_t lastRead = 0;
  char present = ' ';
  std::string bulletinList = std::string(33, '\0');
  std::string uploadDir = std::string(29, '\0');
  std::string dirList = std::string(33, '\0');
  int16_t requiredSecurity = 0;
};

struct ConferenceEntry {
  int16_t number = 0;
  std::string listName;  // 13 characters
};

struct ConferenceState {
  platform::DosFile file;
  uint16_t recordSize = 0;
  CurrentConference current;
  std::vector<ConferenceEntry> table;  // entry 1 is table[0]
  int16_t count = 0;
  // While a ConferenceWalk lives: the piece of the file read last, from
  // byte readAheadAt on.
  bool readingAhead = false;
  int64_t readAheadAt = 0;
  std::vector<uint8_t> readAhead;
};

// A walk over many conferences in ascending number (the conference table,
// the packet scan): while it lives, the records are read a large piece of
// the file at a time, not one read each. The file is read afresh by each
// walk.
struct ConferenceWalk {
  explicit ConferenceWalk(ConferenceState& c) : conference(c) { conference.readingAhead = true; }
  ~ConferenceWalk() {
    conference.readingAhead = false;
    conference.readAhead.clear();
  }
  ConferenceWalk(const ConferenceWalk&) = delete;
  ConferenceWalk& operator=(const ConferenceWalk&) = delete;
  ConferenceState& conference;
};

// What decides whether the caller may read a conference: the USERS.SYS
// bit fields (bit n for conference n) and the caller's security level.
struct ConferenceRights {
  const std::vector<uint8_t>& registered;
  const std::vector<uint8_t>& lockedOut;
  int16_t securityLevel = 0;
};

// A board file whose contents cannot be the board's; what() is the text
// the sysop is shown, `number` the run-time error it counts as.
struct BoardFileDamaged : platform::DosError {
  using platform::DosError::DosError;
};

// Bit n of a USERS.SYS conference bit field; bits beyond the field read as 0.
bool ConferenceBit(const std::vector<uint8_t>& field, int n);

// Lines PCBOARD.DAT must hold; the door reads exactly these.
constexpr int PCBOARD_DAT_LINES = 180;

// Reads pcbDir + "PCBOARD.DAT" (shared in multinode mode). A file with
// fewer than PCBOARD_DAT_LINES lines is error 62.
BoardConfig ReadBoardConfig(const std::string& pcbDir, const platform::DataAccess& access);
// In multinode mode appends the node number to callerLogPath (once), so
// that every node writes its own caller log.
void AppendNodeToCallerLog(BoardConfig& board, const platform::DataAccess& access,
                           uint8_t nodeNumber);
// The colour-restore sequence ESC "[" A ";" B "m".
std::string ColourRestoreSequence(const BoardConfig& board);
// Opens conferenceFileBase + ".@@@" for the run and reads its record size.
// A file shorter than the size is error 62; a size below
// CONFERENCE_RECORD_READ is BoardFileDamaged.
void OpenConferenceFile(ConferenceState& conference, const BoardConfig& board,
                        const platform::DataAccess& access);
// Loads conference n into `current` (present 'X'), or marks it absent
// (present ' '). Fields are taken in record order on purpose: a record that
// stops being valid part-way leaves the later fields as the previous load
// left them.
void LoadConference(ConferenceState& conference, const LastReadTable& lastRead, int16_t n,
                    platform::ErrorPolicy& policy);
void StoreLastRead(const CurrentConference& current, LastReadTable& lastRead);
bool IsConferenceAvailable(const CurrentConference& current, const ConferenceRights& rights);
// The highest conference the table covers: maxConference lowered to the
// USERS.SYS areaCount when above it, and never above 500.
int16_t HighestConference(int16_t maxConference, uint16_t areaCount);
// What the caller's table of conferences lists: the conferences up to
// `highest` that `rights` let the caller read, their names capitalised
// (first letter upper, the rest lower) when `capitalize`.
struct ConferenceListing {
  ConferenceRights rights;
  int16_t highest = 0;
  bool capitalize = false;
};
// Fills the table and count as `listing` says; conference 0 is loaded first
// either way (its news file).
void BuildConferenceTable(ConferenceState& conference, const LastReadTable& lastRead,
                          const ConferenceListing& listing, platform::ErrorPolicy& policy);

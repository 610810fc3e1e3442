// PCBOARD.DAT, the conference file, the current conference and the
// caller's readable conferences.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

struct Door;

constexpr int MAX_CONFERENCE_NUMBER = 500;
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
  int16_t countMinusOne = -1;
};

// Lines PCBOARD.DAT must hold; the door reads exactly these.
constexpr int PCBOARD_DAT_LINES = 180;

// Bit n of a USERS.SYS conference bit field; bits beyond the field read as 0.
bool ConferenceBit(const std::vector<uint8_t>& field, int n);

void ReadBoardConfig(Door& door);
// In multinode mode appends the node number of PCBOARD.SYS to callerLogPath
// (once), so that every node writes its own caller log. Called by the session
// set-up after PCBOARD.SYS has been read.
void AppendNodeToCallerLog(Door& door);
// The colour-restore sequence ESC "[" A ";" B "m".
std::string ColourRestoreSequence(const Door& door);
void OpenConferenceFile(Door& door);
void LoadConference(Door& door, int16_t n);
void StoreLastRead(Door& door);
bool IsConferenceAvailable(Door& door);
// Fills the table, count and countMinusOne of door.conference.
void BuildConferenceTable(Door& door);
// The highest conference the table covers: maxConference lowered to the
// USERS.SYS areaCount when above it, and never above 500.
int16_t HighestConference(const Door& door);

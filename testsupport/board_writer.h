// Writes a whole board into a directory from a compact description, for the
// tests and the sample board: PCBOARD.DAT, the conference file and its message
// bases, the door files PCBOARD.SYS and USERS.SYS, optionally the caller's
// KORVEX.USR record, and the door's home directory with KORVEX.CFG and the
// sample's catalogue, screens and protocol files. Every record is written
// byte by byte from its layout table; small readers serve the checks.
//
// The directory stands for drive C: (run the programs with KORVEX_DRIVE_C set
// to it). Board paths are written as the board would, C:\PCB\..., so every
// file the door opens goes through the drive mapping:
//   DIR/PCB/        PCBOARD.DAT, PCBOARD.SYS, USERS.SYS, CNAMES.@@@, CALLER,
//                   WELCOME, GOODBYE, and one folder per conference base
//   DIR/KORVEX/     the door's home directory
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/conference_writer.h"
#include "testsupport/file_bytes.h"
#include "testsupport/message_base_writer.h"

namespace testsupport {

// Sizes of the door files.
constexpr int PCBSYS_LENGTH = 144;
constexpr int USERS_HEADER_LENGTH = 40;
constexpr int USERS_RECORD_LENGTH = 218;
constexpr int LOG_LINE_LENGTH = 64;  // 62 characters + CR LF

// The caller as the board knows them (USERS.SYS and PCBOARD.SYS).
struct CallerPlan {
  std::string name = "JOHN DOE";  // full name, at most 25 characters
  std::string firstName = "JOHN";
  std::string city = "SPRINGFIELD, IL";
  std::string dataPhone = "555-0100";
  std::string voicePhone = "555-0199";
  int16_t securityLevel = 10;
  uint8_t pageLength = 23;
  int16_t timesOn = 12;
  int16_t uploadCount = 0;
  int32_t downloadBytes = 0;
  int16_t minutesToday = 0;
  uint16_t lastDateOn = 34000;  // day numbers, 1 January 1900 is day 1
  uint16_t expiryDate = 0;
  std::string lastTimeOn = "12:00";
  int16_t userRecordNumber = 2;
  // Last-read pointer per conference (missing entries are 0).
  std::vector<int32_t> lastRead;
  // Conference numbers whose bit is set in each bit field.
  std::vector<int> registered;
  std::vector<int> lockedOut;
  std::vector<int> thirdField;
  std::vector<int> confBits4;
};

// The call as PCBOARD.SYS describes it.
struct CallPlan {
  std::string connectSpeed = "Local";  // "Local" or the speed as digits
  char comPort = '1';
  bool graphics = true;
  bool errorCorrected = false;
  uint8_t node = 1;
  int16_t minutesRemaining = 60;
  int16_t logonMinute = 600;
  int16_t timeUsed = 5;
  int16_t timeAllowed = 65;
  int16_t downloadAllowance = 1024;
  uint8_t currentConference = 0;
  std::string flags = "-1 0-1";  // the three 2-character flags at offsets 0, 2, 4
};

// A conference and its message base. An empty messageBase of a present
// record gets C:\PCB\MAIN\MSGS (conference 0) or C:\PCB\CONFn\MSGS.
struct BoardConference {
  ConferencePlan record;
  int32_t lowMessage = 1;
  std::vector<MessagePlan> messages;
  bool writeBase = true;  // false: the base files are not written
};

// The caller's existing record in KORVEX.USR (written when `present`).
struct DoorUserPlan {
  bool present = false;
  int16_t highestConference = 39;
  char protocolLetter = 'N';
  std::string lastDate = "01-01-93";
  std::string lastTime = "12:00";
  int16_t packetsUploaded = 0, messagesUploaded = 0, packetsDownloaded = 0;
  int16_t optionFlags = 202, optionFlags2 = 0;
  int16_t maxPacketK = 0;
  // Conference number and mode byte of every selected conference.
  std::vector<std::pair<int, uint8_t>> selected = {{0, 1}};
  // Upload slots from slot 0: conference number and reply count (the
  // other slots are free).
  std::vector<std::pair<int16_t, int16_t>> uploads;
};

// One user of a KORVEX.USR with several records.
struct DoorUser {
  std::string name;
  DoorUserPlan plan;
};

struct BoardPlan {
  CallerPlan caller;
  CallPlan call;
  uint16_t areaCount = 10;
  std::vector<BoardConference> conferences;
  PcboardDat pcboardDat;
  DoorUserPlan doorUser;
  // KORVEX.CFG lines as written (tests add keys).
  std::vector<std::string> doorConfig = {"PCB=C:\\PCB\\", "BBSID=KXTEST"};
  // Copy the sample's KORVEX.CFG instead of writing doorConfig.
  bool sampleConfig = false;
  // Copy the sample's door files (catalogue, screens, protocol files).
  bool sampleDoorFiles = true;
  // Where the sample's door files are read from; empty: SampleDoorDir().
  std::string sampleDir;
  // Screens named by PCBOARD.DAT; lines are joined with CR LF. Empty: none.
  std::vector<std::string> welcomeLines;
  std::vector<std::string> goodbyeLines;
  // Filler for the USERS.SYS bytes no field names (so "carried unchanged"
  // can be checked).
  uint8_t usersFill = 0;
  uint8_t pcbSysFill = ' ';
};

// The sample's door files as installed beside the running program: the
// directory share/korvex/door next to its bin/ (the build tree keeps a copy
// in the same place).
std::string SampleDoorDir();

// Host paths of what WriteBoard wrote.
struct BoardPaths {
  std::string root;     // the directory (KORVEX_DRIVE_C)
  std::string pcbDir;   // root/PCB
  std::string doorDir;  // root/KORVEX, the door's home directory
  std::string pcboardDat, pcboardSys, usersSys, conferenceFile, callerLog;
  std::string doorConfig, doorUserFile;
  std::vector<std::string> messageBases;  // per conference, empty when none
};

// Writes the board under `dir` (created when missing).
BoardPaths WriteBoard(const std::string& dir, const BoardPlan& plan);

// Host path of a board path text written with drive C: under `root`
// ("C:\PCB\MAIN\MSGS" -> root/PCB/MAIN/MSGS); other paths are kept.
std::string BoardHostPath(const std::string& root, const std::string& dosPath);

// The single files, for tests that need one alone.
void WritePcbSys(const std::string& hostPath, const CallerPlan& caller, const CallPlan& call,
                 uint8_t fill = ' ');
void WriteUsersSys(const std::string& hostPath, const CallerPlan& caller, uint16_t areaCount,
                   uint8_t fill = 0);
void WriteDoorUserFile(const std::string& hostPath, const std::string& callerName,
                       const DoorUserPlan& plan);
// KORVEX.USR with the users as records 1, 2, ... in order, linked into the
// name tree as the door would have appended them (own numbers set).
void WriteDoorUsers(const std::string& hostPath, int16_t highestConference,
                    const std::vector<DoorUser>& users);
// Writes lines joined and ended by CR LF.
void WriteTextLines(const std::string& hostPath, const std::vector<std::string>& lines);

// Readers for checks.
struct StoredPcbSys {
  std::vector<uint8_t> raw;  // the whole file
  std::string flags, errorCorrected, connectSpeed, firstName, fullName;
  char graphics = 0, comPort = 0;
  int16_t userRecordNumber = 0, logonMinute = 0, minutesRemaining = 0;
  uint8_t node = 0;
};
StoredPcbSys ReadStoredPcbSys(const std::string& hostPath);

struct StoredUsersSys {
  std::vector<uint8_t> raw;  // the whole file
  std::array<uint8_t, USERS_HEADER_LENGTH> header{};
  std::array<uint8_t, USERS_RECORD_LENGTH> record{};
  uint16_t areaCount = 0;
  uint8_t updatedFlag = 0;
  std::string name, city, dataPhone, voicePhone, lastTimeOn;
  uint16_t lastDateOn = 0, expiryDate = 0;
  int16_t securityLevel = 0, timesOn = 0, uploadCount = 0, minutesToday = 0;
  uint8_t pageLength = 0;
  int32_t downloadBytes = 0;
  std::vector<int32_t> lastRead;
  std::vector<uint8_t> registered, lockedOut, thirdField, confBits4;
};
StoredUsersSys ReadUsersSys(const std::string& hostPath);

// The caller log: its 62-character lines; `wellFormed` is false when the
// file is not a run of 64-byte lines each ending in CR LF.
struct StoredCallerLog {
  std::vector<std::string> lines;
  bool wellFormed = true;
};
StoredCallerLog ReadCallerLog(const std::string& hostPath);

// The caller's record of KORVEX.USR found by name (trailing blanks ignored).
struct StoredDoorUser {
  bool found = false;
  int16_t recordLength = 0, highestConference = 0, userCount = 0;
  int record = 0;
  std::string userName, lastDate, lastTime;
  char protocolLetter = 0;
  int16_t packetsUploaded = 0, messagesUploaded = 0, packetsDownloaded = 0;
  int16_t optionFlags = 0, optionFlags2 = 0, maxPacketK = 0;
  std::vector<uint8_t> conferenceMap;
};
StoredDoorUser ReadDoorUser(const std::string& hostPath, const std::string& name);

// Day number of a calendar date (1 January 1900 is day 1).
uint16_t DayNumberOf(int year, int month, int day);

}  // namespace testsupport

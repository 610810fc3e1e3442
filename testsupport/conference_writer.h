// Writes PCBOARD.DAT and the conference file (.@@@) of a test board, byte by
// byte from the board's layout tables, independent of the door's readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boardfiles/board_config.h"

namespace testsupport {

// One conference record. Text fields are written NUL-terminated within their
// width; a text as long as the width (or longer, cut) fills it without NUL,
// which makes a damaged record on purpose (e.g. a 14-character name).
struct ConferencePlan {
  std::string name;  // 14-byte field
  bool isPublic = true;
  bool forcePrivate = false;
  bool echoMail = false;
  int16_t requiredSecurity = 0;
  std::string messageBase;   // 32-byte field, path of the message file
  std::string newsFile;      // 32-byte field
  std::string uploadDir;     // 29-byte field
  std::string bulletinList;  // 33-byte field
  std::string dirList;       // 33-byte field
  bool absent = false;       // the record is all NUL bytes (no conference)
};

// The conference record's fields lie at the named offsets of
// boardfiles/board_config.h, in its first CONF_RECORD_MIN bytes.
constexpr int CONF_RECORD_MIN = CONFERENCE_RECORD_READ;

// Writes the conference file: the 2-byte record size, then one record per
// plan (conference 0 first). Bytes of a record beyond the fields are NUL.
void WriteConferenceFile(const std::string& hostPath, const std::vector<ConferencePlan>& plans,
                         uint16_t recordSize = CONF_RECORD_MIN);

// The kept lines of PCBOARD.DAT; every other line is filler text.
struct PcboardDat {
  std::string sysopName = "THE SYSOP";                 // line 2
  std::string callerLogPath = "C:\\PCB\\CALLER";       // line 30
  std::string conferenceFileBase = "C:\\PCB\\CNAMES";  // line 31
  std::string welcomeFile = "C:\\PCB\\WELCOME";        // line 36
  std::string goodbyeFile = "C:\\PCB\\GOODBYE";        // line 47
  std::string boardName = "TEST BOARD";                // line 94
  std::string colourParamA = "0";                      // line 111
  std::string colourParamB = "37";                     // line 110
  int lineCount = 180;                                 // fewer lines make a short (damaged) file
};

// Writes PCBOARD.DAT with CR LF line ends.
void WritePcboardDat(const std::string& hostPath, const PcboardDat& plan);

}  // namespace testsupport

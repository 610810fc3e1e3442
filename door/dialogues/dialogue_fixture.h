// A door in the test process with a small board around it, for the tests of
// the option and conference dialogues: conferences with message bases,
// USERS.SYS with the caller's pointers and conference bits, the caller's
// KORVEX.USR record, and the conference table built as the session builds
// it. Scripted caller input runs on the harness's fake clock.
#pragma once

#include <string>
#include <vector>

#include "boardfiles/board_config.h"
#include "door/session/door.h"
#include "door/session/session_context.h"
#include "door/session/watchdog_fixture.h"
#include "doorfiles/door_user.h"
#include "testsupport/board_writer.h"
#include "testsupport/text_count.h"

namespace dialogue_test {

// One conference of the board: its messages run from low to high, one a day
// from `firstDay` of January 1993 on (message low on day firstDay).
struct Conference {
  std::string name;
  int32_t low = 1;
  int32_t high = 0;  // below low: no messages
  bool isPublic = true;
  int16_t requiredSecurity = 0;
  bool absent = false;  // the record is empty: no such conference
  bool writeBase = true;
  int firstDay = 1;
};

// The caller's starting point.
struct Plan {
  std::vector<Conference> conferences;
  uint16_t areaCount = 40;
  testsupport::CallerPlan caller;
  testsupport::DoorUserPlan doorUser;
  std::vector<std::string> configLines;  // applied as KORVEX.CFG keys
};

// Catalogue entries the dialogues print: "E<n>", the prompts with the ";"
// that keeps the answer on their line.
inline void NumberDialogueEntries(MessageCatalogue& catalogue) {
  for (int n : {22, 23, 24, 25, 26, 27,  28,  29,  30,  31,  33,  34,  35,  36,  38,  39,  40,
                42, 43, 44, 45, 46, 47,  48,  50,  51,  52,  53,  54,  56,  57,  58,  59,  60,
                62, 63, 65, 66, 67, 113, 115, 127, 129, 131, 132, 134, 135, 137, 138, 139, 140})
    catalogue.entries[size_t(n)] = "E" + std::to_string(n);
  for (int n : {32, 37, 41, 49, 55, 61, 64, 128, 130, 133, 136, 141})
    catalogue.entries[size_t(n)] = "E" + std::to_string(n) + ";";
}

struct DialogueFixture : watchdog_test::SessionFixture {
  explicit DialogueFixture(const Plan& plan) : plan_(plan) {
    Door& d = door();
    NumberDialogueEntries(d.catalogue);
    d.protocol.protocolName = "Zmodem";
    d.watchdog.minutesLeft = 60;
    WriteBoardFiles();
    for (const std::string& line : plan.configLines) ApplyConfig(line);
    SetUp();
  }

  // The conference's message file.
  std::string BasePath(size_t n) const { return dir + "CONF" + std::to_string(n); }

  // Runs a dialogue over the scripted pieces; -1 when it returned, else the
  // exit code of the ending it took.
  int Run(void (*dialogue)(Door&), const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) h.ScriptCaller(piece);
    return h.RunUntilExit([&] { dialogue(door()); });
  }

  uint8_t Mode(int c) const { return h.door.user.conferenceMap.at(size_t(c)); }
  int32_t Pointer(int c) const { return h.door.lastRead.at(size_t(c)); }

  testsupport::StoredDoorUser StoredUser() {
    return testsupport::ReadDoorUser(dir + "KORVEX.USR", plan_.caller.name);
  }
  testsupport::StoredUsersSys StoredUsersSys() {
    return testsupport::ReadUsersSys(dir + "USERS.SYS");
  }

  const Plan& plan() const { return plan_; }

 private:
  void WriteBoardFiles() {
    std::vector<testsupport::ConferencePlan> records;
    for (size_t n = 0; n < plan_.conferences.size(); ++n) {
      const Conference& c = plan_.conferences[n];
      testsupport::ConferencePlan record;
      record.name = c.name;
      record.isPublic = c.isPublic;
      record.requiredSecurity = c.requiredSecurity;
      record.messageBase = BasePath(n);
      record.absent = c.absent;
      records.push_back(record);
      if (c.absent || !c.writeBase) continue;
      std::vector<testsupport::MessagePlan> messages;
      for (int32_t m = c.low; m <= c.high; ++m) {
        testsupport::MessagePlan message;
        message.number = m;
        int day = c.firstDay + int(m - c.low);
        char date[32];
        std::snprintf(date, sizeof date, "%02d-%02d-93", 1 + (day - 1) / 28, 1 + (day - 1) % 28);
        message.date = date;
        messages.push_back(message);
      }
      testsupport::WriteMessageBase(BasePath(n), c.low, messages);
    }
    testsupport::WriteConferenceFile(dir + "CNAMES.@@@", records);
    testsupport::WriteUsersSys(dir + "USERS.SYS", plan_.caller, plan_.areaCount);
    testsupport::DoorUserPlan user = plan_.doorUser;
    user.present = true;
    testsupport::WriteDoorUserFile(dir + "KORVEX.USR", plan_.caller.name, user);
  }

  void ApplyConfig(const std::string& line) {
    DoorConfig& config = door().config;
    if (line == "BLTS=OFF") config.bulletinsOff = true, config.blts = "OFF";
    if (line == "FILES=OFF") config.filesOff = true, config.files = "OFF";
    if (line == "NEWS=ON") config.news = "ON";
    if (line == "NOWELCOME=YES") config.noWelcome = true;
    if (line == "NOGOODBYE=YES") config.noGoodbye = true;
    if (line == "YOURSONLY=YES") config.yoursOnly = true;
    if (line.rfind("FORCE=", 0) == 0) config.force = "," + line.substr(6) + ",";
  }

  // What the session set-up does before the first prompt.
  void SetUp() {
    Door& d = door();
    d.session.usersSys = platform::DosFile::Open(dir + "USERS.SYS", platform::Access::ReadWrite,
                                                 platform::Sharing::Compatible);
    ReadUsersSys(d);
    std::string name = plan_.caller.name;
    name.resize(25, ' ');
    d.session.callerName = name;
    d.config.user = dir;
    LoadUserSettings(d);
    if (d.user.maxConference > int(d.session.areaCount))
      d.user.maxConference = int16_t(d.session.areaCount);
    d.board.conferenceFileBase = dir + "CNAMES";
    OpenConferenceFile(d);
    BuildConferenceTable(d);
  }

  Plan plan_;
};

// A board of `count` public conferences named CONF0, CONF1, ... whose bases
// hold messages 1 to 20; the caller has conference 0 selected.
inline Plan PublicBoard(int count) {
  Plan plan;
  for (int n = 0; n < count; ++n) {
    Conference c;
    c.name = n == 0 ? "MAIN BOARD" : "CONF" + std::to_string(n);
    c.high = 20;
    plan.conferences.push_back(c);
  }
  return plan;
}

// Once 20 lines are out every line end is preceded by the local screen's
// extra CR; the tests compare the lines, not where that count stands.
inline std::string Lines(std::string bytes) {
  for (size_t at; (at = bytes.find("\r\r\n")) != std::string::npos;) bytes.erase(at, 1);
  return bytes;
}

// How often `what` occurs in `text`, overlapping ones included.
using testsupport::CountOf;

}  // namespace dialogue_test

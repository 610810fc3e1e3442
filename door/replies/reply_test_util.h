// A whole board on drive C: with the door set up in the test process (a
// local session), for the reply tests: conferences of every kind the
// insertion must tell apart, and a reply file written into the work
// directory from the reply header's table.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "door/replies/reply_insertion.h"
#include "door/session/door.h"
#include "door/session/session_context.h"
#include "door/session/session_test_util.h"
#include "door/session/startup.h"
#include "testsupport/board_writer.h"
#include "testsupport/door_harness.h"
#include "testsupport/reply_packet_writer.h"

namespace replytest {

constexpr const char* BBSID = "KXTEST";

// Conference numbers of the test board.
enum : int {
  IN_MAIN = 0,
  IN_ECHO = 1,     // echoMail
  IN_SECRET = 2,   // private, the caller not registered: not readable
  IN_FORCED = 3,   // forcePrivate
  IN_ABSENT = 4,   // no such conference
  IN_FIVE = 5,     // ten messages to answer
  IN_NO_BASE = 6,  // its message base files are missing
};

inline testsupport::BoardPlan ReplyBoardPlan() {
  testsupport::BoardPlan plan;
  plan.caller.name = "JOHN DOE";
  plan.caller.securityLevel = 10;
  plan.caller.lastRead = {1, 0, 0, 0, 0, 300};
  plan.caller.registered = {0, 1, 3, 5, 6};
  plan.areaCount = 10;
  plan.doorConfig = {"PCB=C:\\PCB\\", std::string("BBSID=") + BBSID, "FORCE=0,5", "ULCREDIT=3"};
  plan.conferences.resize(7);
  plan.conferences[IN_MAIN].record.name = "MAIN BOARD";
  plan.conferences[IN_MAIN].messages.resize(2);
  plan.conferences[IN_MAIN].messages[0].number = 1;
  plan.conferences[IN_MAIN].messages[1].number = 2;
  plan.conferences[IN_ECHO].record.name = "ECHOES";
  plan.conferences[IN_ECHO].record.echoMail = true;
  plan.conferences[IN_SECRET].record.name = "SECRET";
  plan.conferences[IN_SECRET].record.isPublic = false;
  plan.conferences[IN_FORCED].record.name = "PRIVATE ONLY";
  plan.conferences[IN_FORCED].record.forcePrivate = true;
  plan.conferences[IN_ABSENT].record.absent = true;
  plan.conferences[IN_ABSENT].writeBase = false;
  plan.conferences[IN_FIVE].record.name = "CONF FIVE";
  for (int m = 1; m <= 10; ++m) {
    testsupport::MessagePlan message;
    message.number = m;
    message.status = m == 3 ? '*' : ' ';
    message.toName = "JOHN DOE";
    plan.conferences[IN_FIVE].messages.push_back(message);
  }
  plan.conferences[IN_NO_BASE].record.name = "NO BASE";
  plan.conferences[IN_NO_BASE].writeBase = false;
  plan.doorUser.present = true;
  plan.doorUser.selected = {{0, 1}, {1, 1}, {5, 3}};
  return plan;
}

struct ReplyBoard {
  sessiontest::ScopedHomeDir tmp;
  testsupport::BoardPlan plan = ReplyBoardPlan();
  testsupport::BoardPaths paths;
  std::unique_ptr<testsupport::DoorHarness> harness;

  ~ReplyBoard() {
    harness.reset();
    unsetenv("KORVEX_DRIVE_C");
  }

  // Writes the board and runs the door's start-up and set-up up to the
  // first prompt.
  void Start() {
    paths = testsupport::WriteBoard(tmp.path(), plan);
    setenv("KORVEX_DRIVE_C", paths.root.c_str(), 1);
    std::vector<std::string> catalogue;
    for (int n = 1; n <= 200; ++n) catalogue.push_back("E" + std::to_string(n));
    testsupport::WriteTextLines(paths.doorDir + "/KORVEX.MSG", catalogue);
    if (chdir(paths.doorDir.c_str()) != 0) std::abort();
    harness = std::make_unique<testsupport::DoorHarness>(false);
    harness->RunUntilExit([&] {
      StartUp(harness->door, "");
      PrepareSession(harness->door);
    });
    harness->TakeScreen();
  }

  Door& door() { return harness->door; }
  std::string WorkFile(const std::string& name) { return paths.doorDir + "/KXWORK/" + name; }
  std::string Base(int conference) { return paths.messageBases[size_t(conference)]; }

  // Writes the reply file and runs the insertion on it; the DoorExit code,
  // or -1 when it returned.
  int InsertBytes(const std::string& bytes) {
    testsupport::WriteFileBytes(WorkFile(std::string(BBSID) + ".MSG"), bytes);
    return harness->RunUntilExit([&] {
      platform::DosFile file =
          platform::DosFile::Open(WorkFile(std::string(BBSID) + ".MSG"), platform::Access::Read,
                                  platform::Sharing::Compatible);
      InsertReplies(door(), file);
    });
  }
  int Insert(const std::vector<testsupport::ReplyPlan>& replies) {
    return InsertBytes(testsupport::ReplyFileBytes(BBSID, replies));
  }

  std::string Screen() { return harness->TakeScreen(); }
  std::vector<std::string> Log() { return testsupport::ReadCallerLog(paths.callerLog).lines; }
};

// A reply to conference `conference` with its to, subject and text.
inline testsupport::ReplyPlan Reply(int conference, const std::string& to,
                                    const std::string& subject, const std::string& text = "Hi") {
  testsupport::ReplyPlan r;
  r.conference = conference;
  r.toName = to;
  r.subject = subject;
  r.text = text;
  return r;
}

}  // namespace replytest

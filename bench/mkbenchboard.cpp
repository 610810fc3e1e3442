// mkbenchboard: writes the boards that bench/whole_run_bench.sh runs the door
// on, so that no large board has to be kept anywhere.
//
//   mkbenchboard board DIR MESSAGES        the board: 500 conferences sharing
//                                          MESSAGES messages, and a caller
//   mkbenchboard caller DIR MESSAGES WHO   rewrites only the caller's files
//                                          (USERS.SYS, PCBOARD.SYS, KORVEX.USR,
//                                          KORVEX.CFG) for WHO: allnew, ymode or
//                                          fewnew; the message bases stay
//   mkbenchboard replies DIR COUNT [FIRST] DIR/QWK/KXBENCH.MSG: COUNT distinct
//                                          replies to conference 0 (numbered
//                                          from FIRST, default 0)
//   mkbenchboard check MESSAGEFILE         says what is wrong with an appended
//                                          base (a number given twice, a
//                                          message cut short); status 1 then
//
// DIR stands for drive C: (KORVEX_DRIVE_C). Message texts are words of a
// small vocabulary in lines ended by the board's separator, so that they
// compress as mail does; one message in 20 (the 7th, 27th, ...) is addressed
// to the caller, so the last message of a base is not.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/base_consistency.h"
#include "testsupport/board_writer.h"
#include "testsupport/reply_packet_writer.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr int CONFERENCES = 500;
constexpr const char* CALLER = "JOHN DOE";
constexpr const char* BBSID = "KXBENCH";

// A small deterministic generator: the same board on every run.
struct Random {
  uint64_t state = 42;
  uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return uint32_t(state >> 33);
  }
  int Below(int n) { return int(Next() % uint32_t(n)); }
};

std::string Words(Random& r, int lines) {
  static const std::vector<std::string_view> words = {
      "the",   "a",       "caller", "board",    "packet",   "reply",    "message", "mail",
      "sysop", "door",    "modem",  "download", "upload",   "offline",  "reader",  "new",
      "old",   "files",   "please", "thanks",   "regards",  "hello",    "again",   "today",
      "about", "with",    "from",   "when",     "where",    "what",     "which",   "would",
      "could", "there",   "their",  "node",     "transfer", "protocol", "zmodem",  "baud",
      "echo",  "network", "night",  "weekend",  "software", "question", "answer",  "yes"};
  std::string text;
  for (int l = 0; l < lines; ++l) {
    int count = 4 + r.Below(10);
    for (int k = 0; k < count; ++k) {
      text += words[size_t(r.Below(int(words.size())))];
      text += ' ';
    }
    text += '\xE3';
  }
  return text;
}

int PerConference(int messages) {
  return messages / CONFERENCES;
}

BoardPlan BenchPlan(int messages, std::string_view who) {
  BoardPlan plan;
  plan.sampleDoorFiles = true;
  plan.caller.name = CALLER;
  plan.caller.firstName = "JOHN";
  plan.call.connectSpeed = "Local";
  plan.call.minutesRemaining = 600;
  plan.areaCount = CONFERENCES;
  plan.doorConfig = {"PCB=C:\\PCB\\",
                     std::string("BBSID=") + BBSID,
                     "WORK=C:\\KORVEX\\KXWORK\\",
                     "ZIP=PKZIP -A",
                     "UNZIP=PKUNZIP -O",
                     "LOCALQWK=C:\\QWK\\",
                     "LOCALREP=C:\\QWK\\",
                     "YOURSONLY=YES"};
  const bool ymode = who == "ymode";
  if (ymode) plan.doorConfig.push_back("9600=32767,32767");  // the largest packet
  plan.doorUser.present = true;
  plan.doorUser.highestConference = CONFERENCES - 1;
  plan.doorUser.protocolLetter = 'Z';
  plan.doorUser.optionFlags = 0;
  plan.doorUser.optionFlags2 = 1;  // index files in the packet
  plan.doorUser.selected.clear();
  const int32_t high = PerConference(messages);
  for (int n = 0; n < CONFERENCES; ++n) {
    plan.caller.registered.push_back(n);
    plan.doorUser.selected.push_back({n, uint8_t(ymode ? 3 : 1)});
    plan.caller.lastRead.push_back(who == "fewnew" ? high - 1 : 0);
  }
  plan.conferences.resize(CONFERENCES);
  for (int n = 0; n < CONFERENCES; ++n) {
    plan.conferences[size_t(n)].record.name = "CONF " + std::to_string(n);
    plan.conferences[size_t(n)].writeBase = false;
  }
  return plan;
}

void WriteBases(const std::string& dir, int messages) {
  Random r;
  const int per = PerConference(messages);
  for (int n = 0; n < CONFERENCES; ++n) {
    std::vector<MessagePlan> base;
    base.reserve(size_t(per));
    for (int i = 1; i <= per; ++i) {
      MessagePlan m;
      m.number = i;
      m.date = "12-24-26";
      m.time = "10:00";
      m.toName = i % 20 == 7 ? CALLER : "ALL";
      m.fromName = "CALLER " + std::to_string(r.Below(300));
      m.subject = "Message " + std::to_string(i) + " of conf " + std::to_string(n);
      m.text = Words(r, 2 + r.Below(12));
      base.push_back(std::move(m));
    }
    std::string path =
        dir + (n == 0 ? std::string("/PCB/MAIN/MSGS") : "/PCB/CONF" + std::to_string(n) + "/MSGS");
    fs::create_directories(fs::path(path).parent_path());
    WriteMessageBase(path, 1, base);
  }
}

void WriteReplies(const std::string& dir, int count, int first) {
  Random r;
  std::vector<ReplyPlan> replies;
  for (int i = first; i < first + count; ++i) {
    ReplyPlan p;
    p.conference = 0;
    p.toName = "ALL";
    p.fromName = CALLER;
    p.subject = "Reply " + std::to_string(i);
    p.reference = 1;
    p.text = "Reply " + std::to_string(i) + "\xE3" + Words(r, 3);
    replies.push_back(std::move(p));
  }
  fs::create_directories(dir + "/QWK");
  WriteFileBytes(dir + "/QWK/" + BBSID + ".MSG", ReplyFileBytes(BBSID, replies));
}

int Usage() {
  std::fprintf(stderr,
               "usage: mkbenchboard board DIR MESSAGES\n"
               "       mkbenchboard caller DIR MESSAGES allnew|ymode|fewnew\n"
               "       mkbenchboard replies DIR COUNT [FIRST]\n"
               "       mkbenchboard check MESSAGEFILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "check") {
    // Every number given once, each message whole and indexed where it lies.
    for (const std::string& problem : testsupport::AppendedBaseProblems(argv[2])) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return 1;
    }
    return 0;
  }
  if (argc < 4) return Usage();
  const std::string_view what = argv[1];
  try {
    std::string dir = fs::absolute(argv[2]).lexically_normal().string();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const int number = std::atoi(argv[3]);
    if (number < CONFERENCES && what != "replies") return Usage();
    if (what == "board" && argc == 4) {
      WriteBoard(dir, BenchPlan(number, "allnew"));
      WriteBases(dir, number);
      fs::create_directories(dir + "/QWK");
    } else if (what == "caller" && argc == 5) {
      const std::string_view who = argv[4];
      if (who != "allnew" && who != "ymode" && who != "fewnew") return Usage();
      WriteBoard(dir, BenchPlan(number, who));
    } else if (what == "replies" && (argc == 4 || argc == 5) && number > 0) {
      WriteReplies(dir, number, argc == 5 ? std::atoi(argv[4]) : 0);
    } else {
      return Usage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkbenchboard: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Eight real doors on one board in multinode mode, for a bounded time: each
// node's callers on their own pseudo-terminals, downloading with Zmodem,
// uploading reply packets into the same conferences, adding exclusions,
// and new callers arriving. Afterwards every base holds each number once
// and each reply once, every caller is in KORVEX.USR with the counts of
// their own uploads and exclusions of their own, and no session moved a
// pointer but its own caller's download.
//
// KORVEX_SOAK_SECONDS sets the time (default 30; scripts/soak runs longer),
// KORVEX_SOAK_NODES the nodes (default 8), KORVEX_SOAK_KEEP keeps the board.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/board_writer.h"
#include "testsupport/message_base_writer.h"
#include "testsupport/nodes.h"
#include "testsupport/pty_process.h"
#include "testsupport/reply_packet_writer.h"
#include "testsupport/zmodem_peer.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const int NODES = [] {
  const char* text = std::getenv("KORVEX_SOAK_NODES");
  return text && *text ? std::atoi(text) : 8;
}();
constexpr int CONFERENCES = 3;
constexpr int AREA_COUNT = 10;
const char* const PROMPT = " Korvex Command? ";
const char* const GO_AHEAD = "N cancels: ";              // catalogue entry 85 of the sample
const char* const SENDING = "Aborts Transfer";           // the line before the send batch runs
const char* const UPLOAD_NOW = "Start your upload now";  // entry 96 of the sample
const char* const ANY_KEY = "Press any key";
const char* const EDITOR = "Choice (Enter when done)?";  // the exclusion editor, entry 130

double SoakSeconds() {
  const char* text = std::getenv("KORVEX_SOAK_SECONDS");
  return text && *text ? std::atof(text) : 30;
}

std::string Pad(const std::string& text, size_t width) {
  std::string s = text;
  s.resize(width, ' ');
  return s;
}

std::string Trim(const std::string& text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

int16_t S16(const std::string& bytes, size_t at) {
  return int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

struct TempDir {
  TempDir() {
    char templ[] = "/tmp/kxsoak.XXXXXX";
    path = mkdtemp(templ);
  }
  // KORVEX_SOAK_KEEP keeps the board for a look after a failure.
  ~TempDir() {
    if (std::getenv("KORVEX_SOAK_KEEP"))
      std::printf("soak: the board is kept in %s\n", path.c_str());
    else
      fs::remove_all(path);
  }
  std::string path;
};

// The shared board: three conferences with a few messages each; every node
// has its own PCB directory (PCBOARD.DAT, its door files), configuration
// file, work directory and caller log.
BoardPaths WriteSharedBoard(const std::string& root) {
  BoardPlan plan;
  const char* names[CONFERENCES] = {"MAIN BOARD", "GENERAL", "TECH TALK"};
  plan.conferences.resize(CONFERENCES);
  for (int c = 0; c < CONFERENCES; ++c) {
    plan.conferences[size_t(c)].record.name = names[c];
    for (int m = 1; m <= 3; ++m) {
      MessagePlan message;
      message.number = m;
      message.subject = "SEED " + std::to_string(c) + "-" + std::to_string(m);
      message.text = "A message that was there before the soak.";
      plan.conferences[size_t(c)].messages.push_back(message);
    }
  }
  BoardPaths paths = WriteBoard(root, plan);
  for (int node = 1; node <= NODES; ++node) {
    const std::string n = std::to_string(node);
    fs::create_directories(paths.pcbDir + "/NODE" + n);
    fs::copy_file(paths.pcboardDat, paths.pcbDir + "/NODE" + n + "/PCBOARD.DAT");
    WriteTextLines(
        paths.doorDir + "/NODE" + n + ".CFG",
        {"PCB=C:\\PCB\\NODE" + n + "\\", "BBSID=KXTEST", "WORK=C:\\KORVEX\\WORK" + n + "\\",
         "USER=C:\\KORVEX\\", "MULTINODE=YES", "DEFAULTCONFS=0,1,2"});
  }
  return paths;
}

// What one node did, as lines of its journal:
//   CALLER name | DOWNLOAD name | UPLOAD name | REPLY name conference subject
//   EXCL name text | SESSION | FAIL what
struct Journal {
  std::ofstream out;
  void Line(const std::string& text) { out << text << "\n" << std::flush; }
};

// One caller of a node, as the node's board keeps them between calls.
struct Caller {
  std::string name;
  std::vector<int32_t> lastRead = std::vector<int32_t>(AREA_COUNT + 1, 0);
  int exclusions = 0;
  bool known = false;  // has been in the door before
};

class NodeRun {
 public:
  NodeRun(const BoardPaths& paths, const std::string& root, int node, Journal& journal)
      : paths_(paths),
        root_(root),
        node_(node),
        journal_(journal),
        nodeDir_(paths.pcbDir + "/NODE" + std::to_string(node)),
        callerDir_(root + "/caller" + std::to_string(node)),
        rng_(unsigned(node) * 7919u) {
    fs::create_directories(callerDir_);
  }

  // Sessions until the deadline; false (and a FAIL line) at the first fault.
  bool Run(double deadline) {
    while (MonotonicSeconds() < deadline) {
      // Now and then a caller new to the door, who calls at once.
      if (callers_.size() < 2 || Chance(8)) {
        Caller c;
        c.name = "CALLER " + std::to_string(node_) + "-" + std::to_string(callers_.size() + 1);
        callers_.push_back(c);
      }
      Caller& caller = callers_.back().known ? callers_[rng_() % callers_.size()] : callers_.back();
      if (!Session(caller)) return false;
      journal_.Line("SESSION");
    }
    return true;
  }

 private:
  bool Chance(int outOf) { return rng_() % unsigned(outOf) == 0; }

  bool Fail(const std::string& what) {
    std::string tail = door_ ? door_->CallerOutput() : "";
    if (tail.size() > 600) tail = tail.substr(tail.size() - 600);
    for (char& ch : tail)
      if (ch == '\n' || ch == '\r') ch = '|';
    journal_.Line("FAIL node " + std::to_string(node_) + ": " + what + " ... " + tail);
    return false;
  }

  // Waits for `prompt` after what the caller typed last, answering any
  // "Press any key" on the way.
  bool At(const std::string& prompt, double timeout = 60) {
    if (prompt == PROMPT && atPrompt_) return true;
    const double deadline = MonotonicSeconds() + timeout;
    while (MonotonicSeconds() < deadline) {
      const std::string& out = door_->CallerOutput();
      if (out.find(prompt, mark_) != std::string::npos) return true;
      if (prompt != ANY_KEY && out.find(ANY_KEY, mark_) != std::string::npos) {
        if (!Type(ANY_KEY, " ")) return false;
        continue;
      }
      door_->WaitForCaller(prompt, 0.2, mark_);
    }
    return false;
  }

  // Once `prompt` is shown and the door waits, the keys.
  bool Type(const std::string& prompt, const std::string& keys) {
    if (!At(prompt) || !door_->WaitUntilWaiting(30)) return false;
    atPrompt_ = false;
    mark_ = door_->CallerOutput().size();
    door_->TypeCaller(keys);
    return true;
  }

  void WriteDoorFiles(const Caller& caller) {
    CallerPlan plan;
    plan.name = caller.name;
    plan.firstName = "CALLER";
    plan.lastRead = caller.lastRead;
    plan.registered = {0, 1, 2};
    CallPlan call;
    call.connectSpeed = "19200";
    call.comPort = '1';
    call.graphics = false;
    call.node = uint8_t(node_);
    WritePcbSys(nodeDir_ + "/PCBOARD.SYS", plan, call);
    WriteUsersSys(nodeDir_ + "/USERS.SYS", plan, AREA_COUNT);
  }

  bool Session(Caller& caller) {
    WriteDoorFiles(caller);
    PtyProcessOptions options;
    options.program = std::string(KORVEX_BIN_DIR) + "/korvex";
    options.args = {"NODE" + std::to_string(node_) + ".CFG"};
    options.workDir = paths_.doorDir;
    options.env.push_back({"KORVEX_DRIVE_C", root_});
    options.env.push_back({"PATH", std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin"});
    door_ = std::make_unique<PtyProcess>(options);
    mark_ = 0;
    atPrompt_ = false;

    bool downloaded = false;
    if (!caller.known) {
      if (!NewCaller(caller)) return false;
    } else {
      bool any = false;
      if (Chance(2)) {
        if (!Download(caller, downloaded)) return false;
        any = true;
      }
      if (Chance(2) || !any) {
        if (!Upload(caller)) return false;
      }
      if (Chance(4) && caller.exclusions < 10) {
        if (!Type(PROMPT, "O\r") || !Type("Option letter", "E\r") ||
            !AddExclusionInEditor(caller) || !Type("Option letter", "Q\r"))
          return Fail("exclusion");
      }
    }
    if (!Type(PROMPT, "Q\r")) return Fail("no prompt for Q");
    ExitStatus status = door_->WaitExit(30);
    if (!status.ended || status.signalled || status.code != 0)
      return Fail("the door ended with " + std::to_string(status.code));
    door_.reset();
    return CheckPointers(caller, downloaded);
  }

  // A caller new to the door: the new-user text, the options screen,
  // Zmodem chosen (typed ahead) and a first exclusion.
  bool NewCaller(Caller& caller) {
    if (!Type("Option letter", "T Z\r")) return Fail("no options screen");
    if (!At("Transfer Protocol set to")) return Fail("protocol not set");
    if (!Type("Option letter", "E\r") || !AddExclusionInEditor(caller))
      return Fail("first exclusion");
    if (!Type("Option letter", "Q\r")) return Fail("options not left");
    caller.known = true;
    journal_.Line("CALLER " + caller.name);
    return true;
  }

  // In the exclusion editor: A, the text, then Q once the list shows it.
  bool AddExclusionInEditor(Caller& caller) {
    const std::string text =
        "EXCL " + caller.name.substr(7) + "-" + std::to_string(caller.exclusions + 1);
    if (!Type(EDITOR, "A") || !Type("Enter New Exclusion", text + "\r")) return false;
    if (!At(text) || !Type(EDITOR, "Q")) return false;
    ++caller.exclusions;
    journal_.Line("EXCL " + caller.name + "|" + text);
    return true;
  }

  bool Download(Caller& caller, bool& downloaded) {
    if (!Type(PROMPT, "D\r")) return Fail("no prompt for D");
    // Nothing new: the prompt comes back without the question.
    const double deadline = MonotonicSeconds() + 60;
    for (;;) {
      if (door_->CallerOutput().find(GO_AHEAD, mark_) != std::string::npos) break;
      if (door_->CallerOutput().find(PROMPT, mark_) != std::string::npos) return true;
      if (MonotonicSeconds() > deadline) return Fail("the download never asked");
      door_->WaitForCaller(GO_AHEAD, 0.2, mark_);
    }
    if (!Type(GO_AHEAD, "\r") || !At(SENDING)) return Fail("no sending");
    fs::remove(callerDir_ + "/KXTEST.QWK");
    size_t screen = door_->ScreenOutput().size();
    ZmodemPeer rz = ZmodemPeer::Receive(*door_, callerDir_);
    ExitStatus got = rz.Wait(120);
    if (!got.ended || got.code != 0) return Fail("rz ended with " + std::to_string(got.code));
    // rz may read past the end of the transfer: the prompt is watched on
    // the local screen.
    if (!door_->WaitForScreen(PROMPT, 60, screen)) return Fail("no prompt after the download");
    atPrompt_ = true;
    if (!fs::exists(callerDir_ + "/KXTEST.QWK")) return Fail("no packet arrived");
    journal_.Line("DOWNLOAD " + caller.name);
    downloaded = true;
    return true;
  }

  bool Upload(Caller& caller) {
    const int count = 1 + int(rng_() % 4);
    std::vector<ReplyPlan> replies;
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      ReplyPlan r;
      r.conference = int(rng_() % CONFERENCES);
      r.toName = "ALL";
      r.subject = "S" + std::to_string(node_) + " " + std::to_string(++replies_);
      r.text = "Reply " + r.subject + " from " + caller.name + ".\xe3" +
               std::string(size_t(rng_() % 300), '-') + "\xe3";
      replies.push_back(r);
      lines.push_back("REPLY " + caller.name + "|" + std::to_string(r.conference) + "|" +
                      r.subject);
    }
    const std::string staging = callerDir_ + "/staging";
    fs::create_directories(staging);
    WriteFileBytes(staging + "/KXTEST.MSG", ReplyFileBytes("KXTEST", replies));
    const std::string packet = callerDir_ + "/KXTEST.REP";
    fs::remove(packet);
    if (!ZipFiles(packet, staging, {"KXTEST.MSG"})) return Fail("zip");

    if (!Type(PROMPT, "U\r") || !At(UPLOAD_NOW)) return Fail("no upload prompt");
    const size_t from = mark_;
    ZmodemPeer sz = ZmodemPeer::Send(*door_, packet);
    ExitStatus sent = sz.Wait(120);
    if (!sent.ended || sent.code != 0) return Fail("sz ended with " + std::to_string(sent.code));
    const std::string total =
        "  " + std::to_string(count) + (count > 1 ? " Messages" : " Message") + " Uploaded";
    if (!At(" Uploaded") || !At(PROMPT)) return Fail("upload not finished");
    if (door_->CallerOutput().find(total, from) == std::string::npos)
      return Fail("not all " + std::to_string(count) + " replies posted");
    for (const std::string& line : lines) journal_.Line(line);
    journal_.Line("UPLOAD " + caller.name);
    return true;
  }

  // Only the caller's own download moves the caller's pointers, forward and
  // never past the base's high message.
  bool CheckPointers(Caller& caller, bool downloaded) {
    std::vector<int32_t> after = ReadUsersSys(nodeDir_ + "/USERS.SYS").lastRead;
    after.resize(caller.lastRead.size(), 0);
    for (size_t c = 0; c < after.size(); ++c) {
      if (!downloaded || c >= size_t(CONFERENCES)) {
        if (after[c] != caller.lastRead[c])
          return Fail("pointer " + std::to_string(c) + " moved without a download");
        continue;
      }
      int32_t high = ReadStoredBaseHeader(paths_.messageBases[c]).highMessage;
      if (after[c] < caller.lastRead[c] || after[c] > high)
        return Fail("pointer " + std::to_string(c) + " went from " +
                    std::to_string(caller.lastRead[c]) + " to " + std::to_string(after[c]) +
                    " (high " + std::to_string(high) + ")");
    }
    caller.lastRead = after;
    return true;
  }

  const BoardPaths& paths_;
  std::string root_;
  int node_;
  Journal& journal_;
  std::string nodeDir_, callerDir_;
  std::mt19937 rng_;
  std::vector<Caller> callers_;
  int replies_ = 0;
  std::unique_ptr<PtyProcess> door_;
  size_t mark_ = 0;        // the caller's output when the caller last typed
  bool atPrompt_ = false;  // the prompt is up (seen on the local screen)
};

// A message base walked block by block: each message's number and block.
struct WalkedBase {
  std::map<int32_t, std::vector<int32_t>> blocksOfNumber;
  std::map<std::string, int> subjects;  // trimmed subject: messages
  bool wholeMessages = true;            // the last message ends at the file's end
  int messages = 0;
};

WalkedBase WalkBase(const std::string& path) {
  WalkedBase walked;
  const int64_t size = int64_t(fs::file_size(path));
  int64_t block = 2;
  while ((block - 1) * BLOCK < size) {
    StoredMessage m = ReadStoredMessage(path, int32_t(block));
    if (m.blockCount < 1 || (block - 1 + m.blockCount) * BLOCK > size) {
      walked.wholeMessages = false;
      break;
    }
    walked.blocksOfNumber[m.number].push_back(int32_t(block));
    ++walked.subjects[Trim(m.subject)];
    ++walked.messages;
    block += m.blockCount;
  }
  return walked;
}

TEST(MultinodeSoak, EightDoorsOnOneBoardKeepEveryNumberReplyCallerAndPointer) {
  TempDir dir;
  const BoardPaths paths = WriteSharedBoard(dir.path);
  const double seconds = SoakSeconds();
  const double deadline = MonotonicSeconds() + seconds;

  std::vector<int> statuses = RunOnNodes(NODES, [&](int index) {
    Journal journal;
    journal.out.open(dir.path + "/journal" + std::to_string(index + 1));
    NodeRun node(paths, dir.path, index + 1, journal);
    return node.Run(deadline) ? 0 : 1;
  });

  // The journals.
  std::map<std::string, int> uploads, repliesOf;
  std::map<std::string, std::vector<std::string>> exclusionsOf;
  std::set<std::string> callers;
  std::vector<std::pair<int, std::string>> replies;  // conference, subject
  int sessions = 0, downloads = 0;
  for (int node = 1; node <= NODES; ++node) {
    std::ifstream in(dir.path + "/journal" + std::to_string(node));
    std::string line;
    while (std::getline(in, line)) {
      std::string kind = line.substr(0, line.find(' '));
      std::string rest = line.substr(std::min(line.size(), kind.size() + 1));
      if (kind == "FAIL") {
        ADD_FAILURE() << line;
      } else if (kind == "CALLER") {
        callers.insert(rest);
      } else if (kind == "SESSION") {
        ++sessions;
      } else if (kind == "DOWNLOAD") {
        ++downloads;
      } else if (kind == "UPLOAD") {
        ++uploads[rest];
      } else if (kind == "EXCL") {
        size_t bar = rest.find('|');
        exclusionsOf[rest.substr(0, bar)].push_back(rest.substr(bar + 1));
      } else if (kind == "REPLY") {
        size_t a = rest.find('|'), b = rest.find('|', a + 1);
        ++repliesOf[rest.substr(0, a)];
        replies.push_back({std::stoi(rest.substr(a + 1, b - a - 1)), rest.substr(b + 1)});
      }
    }
  }
  for (size_t node = 0; node < statuses.size(); ++node)
    EXPECT_TRUE(WIFEXITED(statuses[node]) && WEXITSTATUS(statuses[node]) == 0)
        << "node " << node + 1;
  EXPECT_GT(sessions, NODES);
  EXPECT_GT(replies.size(), 0u);

  // Every base: each number once, low to high, indexed where it lies, and
  // whole messages to the end of the file; every reply once, in its
  // conference, and nothing else new.
  std::vector<int> repliesIn(CONFERENCES, 0);
  for (const auto& [conference, subject] : replies) ++repliesIn[size_t(conference)];
  std::vector<WalkedBase> walked;
  for (int c = 0; c < CONFERENCES; ++c) {
    SCOPED_TRACE("conference " + std::to_string(c));
    const std::string& base = paths.messageBases[size_t(c)];
    StoredBaseHeader header = ReadStoredBaseHeader(base);
    walked.push_back(WalkBase(base));
    const WalkedBase& w = walked.back();
    EXPECT_TRUE(w.wholeMessages);
    EXPECT_EQ(w.messages, 3 + repliesIn[size_t(c)]);
    EXPECT_EQ(header.lowMessage, 1);
    EXPECT_EQ(header.highMessage, w.messages);
    EXPECT_EQ(header.activeCount, w.messages);
    for (int32_t m = 1; m <= header.highMessage; ++m) {
      auto found = w.blocksOfNumber.find(m);
      if (found == w.blocksOfNumber.end() || found->second.size() != 1) {
        ADD_FAILURE() << "message " << m << " is stored "
                      << (found == w.blocksOfNumber.end() ? 0 : found->second.size()) << " times";
        continue;
      }
      EXPECT_EQ(ReadStoredIndexEntry(base + ".NDX", m - 1), found->second[0]) << "message " << m;
    }
    EXPECT_EQ(w.blocksOfNumber.size(), size_t(header.highMessage));
  }
  for (const auto& [conference, subject] : replies) {
    auto found = walked[size_t(conference)].subjects.find(subject);
    EXPECT_EQ(found == walked[size_t(conference)].subjects.end() ? 0 : found->second, 1)
        << subject << " in conference " << conference;
  }

  // Every caller in KORVEX.USR with their own counts and their own
  // exclusions, in the order they added them.
  const std::string userFile = ReadFileBytes(paths.doorUserFile);
  const std::string banFile = ReadFileBytes(paths.doorDir + "/KORVEX.BAN");
  for (const std::string& name : callers) {
    SCOPED_TRACE(name);
    StoredDoorUser user = ReadDoorUser(paths.doorUserFile, name);
    ASSERT_TRUE(user.found);
    EXPECT_EQ(user.packetsUploaded, uploads[name]);
    EXPECT_EQ(user.messagesUploaded, repliesOf[name]);
    EXPECT_EQ(user.protocolLetter, 'Z');
    const size_t at = 16 + size_t(user.record - 1) * size_t(user.recordLength);
    const std::vector<std::string>& want = exclusionsOf[name];
    ASSERT_EQ(S16(userFile, at + 219), int16_t(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
      const int16_t r = S16(userFile, at + 221 + 2 * i);
      ASSERT_GE(r, 2);
      const size_t record = size_t(r - 1) * 27;
      ASSERT_LE(record + 27, banFile.size());
      EXPECT_EQ(S16(banFile, record), r);
      EXPECT_EQ(banFile.substr(record + 2, 25), Pad(want[i], 25)) << "record " << r;
    }
  }
  std::printf(
      "soak: %d nodes, %.0f s, %d sessions, %zu callers, %d downloads, %d uploads, "
      "%zu replies, %zu exclusions\n",
      NODES, seconds, sessions, callers.size(), downloads,
      [&] {
        int n = 0;
        for (const auto& [name, count] : uploads) n += count;
        return n;
      }(),
      replies.size(),
      [&] {
        size_t n = 0;
        for (const auto& [name, texts] : exclusionsOf) n += texts.size();
        return n;
      }());
}

}  // namespace

// The fault rules behind platform::SetWriteFaultHook. Linked only into test
// executables and the tests' door; a program started with
// KORVEX_WRITE_FAULT set takes that rule before main.
#include "testsupport/write_faults.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/files.h"

namespace testsupport {

namespace {

enum class Action { None, Full, Fail, Kill, Tear };

struct Rule {
  Action action = Action::None;
  int64_t count = 0;  // bytes of room (full) or the write's number
  std::string file;   // upper case; empty: every file
};

// The rule and the counters below are shared by the writing threads and the test, so they are used
// under hookMutex.
Rule rule;
int traceFd = -1;  // KORVEX_WRITE_TRACE: one line per write
int traced = 0;
// Bytes still free under a `full` rule; it only shrinks until a rule is set or cleared.
int64_t room = 0;
int writes = 0;
bool struck = false;
// Writes come from the program's thread and from its background writer.
std::mutex hookMutex;

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// Parse has already put rule.file in upper case, so only the path's last component is converted
// here.
bool Applies(const std::string& hostPath) {
  if (rule.file.empty()) return true;
  size_t slash = hostPath.find_last_of('/');
  return Upper(slash == std::string::npos ? hostPath : hostPath.substr(slash + 1)) == rule.file;
}

// The loop keeps this thread from running on into the write before the signal takes effect.
[[noreturn]] void KillSelf() {
  ::kill(::getpid(), SIGKILL);
  for (;;) ::pause();
}

// Returns how many of the write's bytes may go through: `n` lets it pass whole, less cuts it
// short. Tracing comes before the file test, so the trace numbers all writes while `writes` counts
// only those the rule applies to.
size_t Hook(const platform::PendingWrite& w) {
  std::lock_guard<std::mutex> lock(hookMutex);
  const int64_t offset = w.offset, fileLength = w.fileLength;
  const size_t n = w.n;
  if (traceFd >= 0) {
    dprintf(traceFd, "%d %s %lld %zu\n", ++traced, w.hostPath.c_str(), (long long)offset, n);
  }
  if (!Applies(w.hostPath)) return n;
  ++writes;
  switch (rule.action) {
    case Action::Full: {
      // Only bytes past the file's end need room.
      int64_t growth = offset + int64_t(n) - std::max(fileLength, offset);
      int64_t gap = std::max<int64_t>(offset - fileLength, 0);
      if (growth + gap <= room) {
        // A write well inside the file has negative growth; the floor of 0 keeps it from adding
        // room.
        room -= std::max<int64_t>(growth + gap, 0);
        return n;
      }
      struck = true;
      // Bytes over existing data always fit, and the rest takes the room left after the gap. In
      // the 950 example with 20 bytes of room, 50 + 20 = 70 go through.
      int64_t fits = std::max<int64_t>(fileLength - offset, 0) + std::max<int64_t>(room - gap, 0);
      room = 0;
      return size_t(std::clamp<int64_t>(fits, 0, int64_t(n)));
    }
    case Action::Fail:
      if (writes != rule.count) return n;
      struck = true;
      return 0;
    case Action::Kill:
      if (writes == rule.count) KillSelf();
      return n;
    case Action::Tear:
      if (writes == rule.count) {
        // The hook writes the half itself because it never returns to its caller. Half rounds
        // down: 7 bytes put 3, and 1 byte puts none.
        ssize_t put = ::pwrite(w.fd, w.bytes, n / 2, off_t(offset));
        (void)put;
        KillSelf();
      }
      return n;
    case Action::None:
      return n;
  }
  return n;
}

// Fills `parsed` piece by piece, so its contents count only when this returns true. `full:0` is
// accepted as a disk with no room, while `fail:0` is refused because writes count from 1.
bool Parse(const std::string& text, Rule& parsed) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string action = text.substr(0, colon);
  if (action == "full")
    parsed.action = Action::Full;
  else if (action == "fail")
    parsed.action = Action::Fail;
  else if (action == "kill")
    parsed.action = Action::Kill;
  else if (action == "tear")
    parsed.action = Action::Tear;
  else
    return false;
  std::string rest = text.substr(colon + 1);
  size_t second = rest.find(':');
  const std::string number = rest.substr(0, second);
  // At most 15 digits keeps std::stoll within range, so it cannot throw.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
      number.size() > 15)
    return false;
  parsed.count = std::stoll(number);
  if (second != std::string::npos) parsed.file = Upper(rest.substr(second + 1));
  return parsed.action == Action::Full || parsed.count >= 1;
}

// A rule from the environment applies from the start of the program.
const bool fromEnvironment = [] {
  // This initialiser must stay below `rule` and the counters: globals of one source file are
  // initialised in order, and one built later could undo what is set here.
  if (const char* trace = std::getenv("KORVEX_WRITE_TRACE"); trace && *trace) {
    traceFd = ::open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (traceFd >= 0) platform::SetWriteFaultHook(Hook);
  }
  const char* text = std::getenv("KORVEX_WRITE_FAULT");
  if (text && *text && !SetWriteFault(text))
    std::fprintf(stderr, "KORVEX_WRITE_FAULT: rule \"%s\" not understood; no fault set\n", text);
  return true;
}();

}  // namespace

// Clearing first means that a text which cannot be read still removes the previous rule. It must
// also happen before the lock is taken, since ClearWriteFault locks the same non-recursive mutex.
bool SetWriteFault(const std::string& text) {
  ClearWriteFault();
  if (text.empty()) return true;
  Rule parsed;
  if (!Parse(text, parsed)) return false;
  std::lock_guard<std::mutex> lock(hookMutex);
  rule = parsed;
  room = parsed.action == Action::Full ? parsed.count : 0;
  platform::SetWriteFaultHook(Hook);
  return true;
}

void ClearWriteFault() {
  std::lock_guard<std::mutex> lock(hookMutex);
  // The hook stays while a trace is open, so tracing outlives any rule; Action::None then lets the
  // writes pass whole.
  platform::SetWriteFaultHook(traceFd >= 0 ? Hook : nullptr);
  rule = Rule{};
  room = 0;
  writes = 0;
  struck = false;
}

// Stays 0 with neither a rule nor a trace, as the hook is then not installed.
int WritesSeen() {
  std::lock_guard<std::mutex> lock(hookMutex);
  return writes;
}

// Set by `full` and `fail` alone; `kill` and `tear` end the process instead.
bool WriteFaultStruck() {
  std::lock_guard<std::mutex> lock(hookMutex);
  return struck;
}

}  // namespace testsupport

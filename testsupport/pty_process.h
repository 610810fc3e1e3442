// Runs a real program with its caller's line on a pseudo-terminal, as a BBS
// host would, and its local screen on another pseudo-terminal (or on
// /dev/null). The test reads what the caller receives with time-outs, types
// as the caller, hangs up the line, sends signals and collects the exit code.
// Every wait blocks in poll; the time-outs only matter when something is wrong.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct PtyProcessOptions {
  std::string program;
  std::vector<std::string> args;
  std::string workDir;  // the child's current directory (empty: keep)
  // Added to a small clean environment (PATH, HOME, TERM, LANG).
  std::vector<std::pair<std::string, std::string>> env;

  // How the program reaches the caller's line: the slave's path in the
  // variable `lineVariable`, or "fd:N" there with the slave inherited as N.
  enum LineMode { LINE_PATH, LINE_FD, LINE_NONE } line = LINE_PATH;
  std::string lineVariable = "KORVEX_COM1";
  int lineFd = 3;

  // The local screen and keyboard on a pseudo-terminal (the child's
  // controlling terminal, 80 x 25 unless given); otherwise stdin and stdout
  // on /dev/null.
  bool localPty = true;
  int screenRows = 25, screenColumns = 80;
  // Without a local pty: when set, stdin is a pipe holding these bytes (kept
  // open, so it never reaches its end), as a host that pipes input would.
  bool stdinPipe = false;
  std::string stdinBytes;
};

// How a child ended.
struct ExitStatus {
  bool ended = false;  // false: still running when the wait gave up
  bool signalled = false;
  int code = -1;  // exit code, or the signal number when signalled
};

// Collects child `pid` into `status` once it has ended (waiting for it when
// `block`); leaves `status` as it is while the child runs or once collected.
void ReapChild(pid_t pid, bool block, ExitStatus& status);

class PtyProcess {
 public:
  explicit PtyProcess(const PtyProcessOptions& options);
  ~PtyProcess();  // kills a child still running and closes everything
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // The caller's side. Received bytes accumulate in CallerOutput().
  // WaitForCaller returns true once `text` has arrived after `from`.
  bool WaitForCaller(std::string_view text, double timeoutSeconds = 10, size_t from = 0);
  const std::string& CallerOutput() const { return caller_; }
  void TypeCaller(std::string_view bytes);
  // Closes the caller's end of the line: carrier loss for the program.
  void HangUp();

  // Lends the caller's end of the line (non-blocking) to other code, such as
  // the Zmodem peer of zmodem_peer.h: until ReturnCallerLine the runner does
  // not read it. Returns the descriptor (-1 when the line is closed).
  int LendCallerLine();
  // `unread`: bytes the program sent that the borrower read and did not use;
  // they count as received by the caller.
  void ReturnCallerLine(std::string_view unread = {});

  // The local screen (empty without a local pty).
  bool WaitForScreen(std::string_view text, double timeoutSeconds = 10, size_t from = 0);
  const std::string& ScreenOutput() const { return screen_; }
  void TypeLocal(std::string_view bytes);
  // Gives the local screen a new size, as a sysop resizing the terminal
  // window does (the program gets SIGWINCH).
  void ResizeScreen(int rows, int columns);
  // Terminal settings of the local screen as the program left them.
  bool LocalTermios(termios& settings) const;
  // The local terminal's settings before the program started.
  const termios& InitialLocalTermios() const { return initialLocal_; }

  void Signal(int signal);
  // Waits for the child to end, reading both lines meanwhile.
  ExitStatus WaitExit(double timeoutSeconds = 10);

  // Waits until the child is asleep waiting for input (in poll or select):
  // a prompt that first discards pending input has then done so, and what
  // is typed next is kept, and what it wrote before is in the outputs.
  // False when it did not happen in time.
  bool WaitUntilWaiting(double timeoutSeconds = 10);
  // The same for a process the program started (at any depth) with the
  // command name `name`: the door a host such as socat runs for a call.
  // With `count`, until that many of them wait at once (a door per call).
  bool WaitUntilDescendantWaiting(std::string_view name, double timeoutSeconds = 10,
                                  size_t count = 1);

  // Reads whatever arrives within the time (a quiet wait that still drains
  // the lines, e.g. while measuring CPU use).
  void Pump(double seconds);
  // One round of waiting that also watches `extra` (their revents are set):
  // the screen is read meanwhile, the child reaped when it ends.
  void PollWith(std::vector<pollfd>& extra, double timeoutSeconds);

  // CPU time the child has used (utime + stime from /proc), in clock ticks;
  // -1 when it cannot be read.
  long CpuTicks() const;

 private:
  // One poll round over the lines and the child; false when the deadline
  // passed. `deadline` is a monotonic time in seconds.
  bool PollOnce(double deadline, std::vector<pollfd>* extra = nullptr);
  // Polls until `text` is in `received` (read from `master`) after `from`.
  bool WaitForText(std::string& received, int master, std::string_view text, double timeoutSeconds,
                   size_t from);
  void Reap(bool block);

  pid_t pid_ = -1;
  int pidFd_ = -1;
  int callerMaster_ = -1, callerSlave_ = -1;
  int localMaster_ = -1, localSlave_ = -1;
  int stdinRead_ = -1, stdinWrite_ = -1;
  bool lineLent_ = false;
  termios initialLocal_{};
  std::string caller_, screen_;
  ExitStatus status_;
};

// Seconds on the monotonic clock.
double MonotonicSeconds();

// Runs a command line through /bin/sh and collects its standard output
// (redirect inside the command for more); `code` is the exit code, -1 when
// it did not exit.
struct ShellResult {
  std::string output;
  int code = -1;
};
ShellResult RunShell(const std::string& command);

}  // namespace testsupport

// A real program on pseudo-terminals: see pty_process.h.
#include "testsupport/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

void SetCloexec(int fd) {
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}
void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Resets the caller's variable to -1, which Drain, poll and this function all pass over, so a
// second close cannot hit a number already reused.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Appends everything readable now; false when the line is gone.
bool Drain(int fd, std::string& into) {
  if (fd < 0) return false;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means that the line is open but empty for now, which only a non-blocking descriptor
    // reports; a blocking one would hang in the read. End of file or another error means that the
    // line is gone.
    return n < 0 && errno == EAGAIN;
  }
}

void WriteAll(int fd, std::string_view bytes) {
  if (fd < 0) throw std::runtime_error("pty_process: line is closed");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else {
      throw std::runtime_error("pty_process: write failed");
    }
  }
}

// A file of /proc; "" when it cannot be read. A process may end between
// the open and the read, which then fails (a stream would throw).
std::string ReadProcFile(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(fd);
  return text;
}

// True when the process is asleep in poll or select.
bool AsleepInPoll(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string text = ReadProcFile(proc + "/stat");
  // The line reads like 12 (name) S 1, and the name may itself hold spaces or brackets, so the
  // last closing bracket marks its end.
  size_t close = text.rfind(')');
  if (close == std::string::npos || text.compare(close, 3, ") S") != 0) return false;
  std::istringstream wchan(ReadProcFile(proc + "/wchan"));
  std::string where;
  wchan >> where;
  if (where.find("poll") != std::string::npos || where.find("select") != std::string::npos)
    return true;
  // Without a kernel symbol: the system call the child sleeps in.
  std::istringstream call(ReadProcFile(proc + "/syscall"));
  // System call numbers differ by architecture, hence the separate lists; on others only wchan
  // decides. Text without a leading number leaves a value that neither list holds.
  long number = -1;
  call >> number;
#if defined(__x86_64__)
  for (long waiting : {7L, 23L, 232L, 270L, 271L, 281L})
    if (number == waiting) return true;
#elif defined(__aarch64__)
  for (long waiting : {22L, 72L, 73L})
    if (number == waiting) return true;
#endif
  return false;
}

// The live descendants of `ancestor` whose command name is `name`.
std::vector<pid_t> DescendantsNamed(pid_t ancestor, std::string_view name) {
  struct Entry {
    pid_t pid, parent;
    bool named;
  };
  std::vector<Entry> live;
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = dir.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string text = ReadProcFile(dir.path() / "stat");
    size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long parent = -1;
    rest >> state >> parent;
    if (state == "Z") continue;
    live.push_back({pid_t(std::atol(pid.c_str())), pid_t(parent),
                    text.compare(open + 1, close - open - 1, name) == 0});
  }
  std::vector<pid_t> family = {ancestor}, found;
  // family grows while it is walked, so the loop goes by index, which push_back cannot invalidate.
  // With 101 a child of 100 and 102 a child of 101, a walk from 100 makes it {100}, then {100,
  // 101}, then {100, 101, 102}.
  for (size_t i = 0; i < family.size(); ++i)
    for (const Entry& e : live)
      if (e.parent == family[i]) {
        family.push_back(e.pid);
        if (e.named) found.push_back(e.pid);
      }
  return found;
}

}  // namespace

double MonotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

ShellResult RunShell(const std::string& command) {
  ShellResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[256];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  int status = pclose(pipe);
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  return result;
}

// Opens the lines, prepares environment and arguments, then forks and arranges the child's
// descriptors before execve. The parent keeps both slave ends open as well, so the masters report
// no hang-up when the program ends and LocalTermios still works.
PtyProcess::PtyProcess(const PtyProcessOptions& options) {
  if (options.line != PtyProcessOptions::LINE_NONE) {
    if (openpty(&callerMaster_, &callerSlave_, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("pty_process: openpty for the line");
    // A line as the host leaves it: raw, no echo, no CR translation.
    termios raw;
    tcgetattr(callerSlave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(callerSlave_, TCSANOW, &raw);
    SetCloexec(callerMaster_);
    SetCloexec(callerSlave_);
    SetNonBlocking(callerMaster_);
  }
  if (options.localPty) {
    winsize size{};
    size.ws_row = (unsigned short)options.screenRows;
    size.ws_col = (unsigned short)options.screenColumns;
    if (openpty(&localMaster_, &localSlave_, nullptr, nullptr, &size) != 0)
      throw std::runtime_error("pty_process: openpty for the screen");
    SetCloexec(localMaster_);
    SetCloexec(localSlave_);
    SetNonBlocking(localMaster_);
    tcgetattr(localSlave_, &initialLocal_);
  }

  // Everything the child needs is built before the fork.
  std::vector<std::string> envText = {"PATH=/usr/local/bin:/usr/bin:/bin", "TERM=xterm", "LANG=C"};
  if (const char* home = getenv("HOME")) envText.push_back(std::string("HOME=") + home);
  if (options.line == PtyProcessOptions::LINE_PATH)
    envText.push_back(options.lineVariable + "=" + ttyname(callerSlave_));
  if (options.line == PtyProcessOptions::LINE_FD)
    envText.push_back(options.lineVariable + "=fd:" + std::to_string(options.lineFd));
  for (const auto& [name, value] : options.env) {
    // A given variable replaces the default of the same name, and a later pair an earlier one. The
    // = in the prefix keeps TERM from also removing TERMINFO.
    std::string prefix = name + "=";
    for (auto it = envText.begin(); it != envText.end();)
      it = it->compare(0, prefix.size(), prefix) == 0 ? envText.erase(it) : it + 1;
    envText.push_back(prefix + value);
  }
  // These arrays point into the strings of envText and argText, so neither vector may change once
  // its pointers are taken. execve searches no PATH, so options.program has to be a path; it also
  // serves as argv[0].
  std::vector<char*> envp, argv;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText = {options.program};
  argText.insert(argText.end(), options.args.begin(), options.args.end());
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (!options.localPty && options.stdinPipe) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pty_process: stdin pipe");
    stdinRead_ = fds[0];
    stdinWrite_ = fds[1];
    // The bytes go in before any reader exists, so they have to fit in the pipe's buffer; more
    // would block this write for good.
    if (!options.stdinBytes.empty() &&
        write(stdinWrite_, options.stdinBytes.data(), options.stdinBytes.size()) !=
            ssize_t(options.stdinBytes.size()))
      throw std::runtime_error("pty_process: stdin bytes");
  }

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("pty_process: fork");
  if (pid_ == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (localSlave_ >= 0) {
      // The screen is the controlling terminal; the line never is, so its
      // hang-up reaches the program as carrier loss, not as SIGHUP.
      setsid();
      // Needs the setsid above: only a session leader without a controlling terminal can take one.
      ioctl(localSlave_, TIOCSCTTY, 0);
      dup2(localSlave_, 0);
      dup2(localSlave_, 1);
      dup2(localSlave_, 2);
    } else {
      // A process group of its own keeps terminal signals meant for the test's group, such as
      // Ctrl-C, from the program. Its stderr stays the test's.
      setpgid(0, 0);
      dup2(stdinRead_ >= 0 ? stdinRead_ : devNull, 0);
      dup2(devNull, 1);
    }
    if (options.line == PtyProcessOptions::LINE_FD) {
      // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
      // cleared by hand; a real copy starts with it clear.
      if (callerSlave_ == options.lineFd)
        fcntl(callerSlave_, F_SETFD, 0);
      else
        dup2(callerSlave_, options.lineFd);
    }
    // Nothing else the test process inherited reaches the program: a
    // descriptor number it is told about is open only when the line is.
    if (options.line == PtyProcessOptions::LINE_FD && options.lineFd >= 3) {
      // With lineFd 5 this closes 3 and 4, and the next call everything from 6 up. With lineFd 3
      // the range runs from 3 to 2, which the kernel refuses without closing anything.
      close_range(3, unsigned(options.lineFd) - 1, 0);
      close_range(unsigned(options.lineFd) + 1, ~0U, 0);
    } else {
      close_range(3, ~0U, 0);
    }
    // The test sees exit code 126 when the directory cannot be entered and 127 when the program
    // cannot be started.
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  CloseFd(devNull);
  CloseFd(stdinRead_);
  // The pidfd turns readable when the child ends, which wakes poll at once. Where the call fails
  // it is -1, and PollOnce falls back to short rounds.
  pidFd_ = int(syscall(SYS_pidfd_open, pid_, 0));
}

PtyProcess::~PtyProcess() {
  // Once collected, the number may belong to another process, so an ended child is not signalled.
  // The blocking Reap leaves no zombie behind.
  if (pid_ > 0 && !status_.ended) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  CloseFd(pidFd_);
  CloseFd(callerMaster_);
  CloseFd(callerSlave_);
  CloseFd(localMaster_);
  CloseFd(localSlave_);
  CloseFd(stdinWrite_);
}

void ReapChild(pid_t pid, bool block, ExitStatus& status) {
  if (status.ended || pid <= 0) return;
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid, &raw, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return;
  status.ended = true;
  status.signalled = WIFSIGNALED(raw);
  status.code = status.signalled ? WTERMSIG(raw) : WEXITSTATUS(raw);
}

void PtyProcess::Reap(bool block) {
  ReapChild(pid_, block, status_);
}

bool PtyProcess::PollOnce(double deadline, std::vector<pollfd>* extra) {
  double left = deadline - MonotonicSeconds();
  if (left <= 0) return false;
  // poll skips negative descriptors, so a lent, closed or absent line keeps its place and the
  // extra entries start at index 3 in either case.
  int caller = lineLent_ ? -1 : callerMaster_;
  std::vector<pollfd> fds = {{caller, POLLIN, 0}, {localMaster_, POLLIN, 0}, {-1, POLLIN, 0}};
  // The pidfd of an ended child stays readable and would turn later rounds into a busy loop.
  if (!status_.ended) fds[2].fd = pidFd_;
  if (extra) fds.insert(fds.end(), extra->begin(), extra->end());
  // Rounded up, since cutting 0.4 ms down to 0 would make poll spin until the deadline.
  int timeout = int(left * 1000) + 1;
  // Without a pidfd the child's end is noticed on a short round.
  if (pidFd_ < 0 && !status_.ended && timeout > 20) timeout = 20;
  int n = poll(fds.data(), nfds_t(fds.size()), timeout);
  if (n < 0 && errno != EINTR) throw std::runtime_error("pty_process: poll");
  if (extra)
    for (size_t i = 0; i < extra->size(); ++i) (*extra)[i].revents = n > 0 ? fds[3 + i].revents : 0;
  // Both lines are read whatever poll reported. The program may still write and end between these
  // reads and Reap, so WaitForText and WaitExit drain once more after the end. The result true
  // says only that the round ran.
  Drain(caller, caller_);
  Drain(localMaster_, screen_);
  Reap(false);
  return true;
}

bool PtyProcess::WaitForText(std::string& received, int master, std::string_view text,
                             double timeoutSeconds, size_t from) {
  // The text is looked for before each round, so what has already arrived counts even with a
  // time-out of 0. Passing the earlier output's size as from skips older matches.
  double deadline = MonotonicSeconds() + timeoutSeconds;
  for (;;) {
    if (received.find(text, from) != std::string::npos) return true;
    if (status_.ended) {
      if (master != callerMaster_ || !lineLent_) Drain(master, received);
      return received.find(text, from) != std::string::npos;
    }
    if (!PollOnce(deadline)) return false;
  }
}

bool PtyProcess::WaitForCaller(std::string_view text, double timeoutSeconds, size_t from) {
  return WaitForText(caller_, callerMaster_, text, timeoutSeconds, from);
}

bool PtyProcess::WaitForScreen(std::string_view text, double timeoutSeconds, size_t from) {
  return WaitForText(screen_, localMaster_, text, timeoutSeconds, from);
}

void PtyProcess::TypeCaller(std::string_view bytes) {
  WriteAll(callerMaster_, bytes);
}
void PtyProcess::TypeLocal(std::string_view bytes) {
  WriteAll(localMaster_, bytes);
}

void PtyProcess::ResizeScreen(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (localMaster_ < 0 || ioctl(localMaster_, TIOCSWINSZ, &size) != 0)
    throw std::runtime_error("pty_process: resize");
}

void PtyProcess::HangUp() {
  // What the program sent before the hang-up is kept first. A borrower's descriptor is closed here
  // too and must not be used again.
  if (!lineLent_) Drain(callerMaster_, caller_);
  lineLent_ = false;
  CloseFd(callerMaster_);
  CloseFd(callerSlave_);
}

bool PtyProcess::LocalTermios(termios& settings) const {
  return localSlave_ >= 0 && tcgetattr(localSlave_, &settings) == 0;
}

void PtyProcess::Signal(int signal) {
  if (pid_ > 0 && !status_.ended) kill(pid_, signal);
}

ExitStatus PtyProcess::WaitExit(double timeoutSeconds) {
  double deadline = MonotonicSeconds() + timeoutSeconds;
  while (!status_.ended && PollOnce(deadline)) {
  }
  if (!lineLent_) Drain(callerMaster_, caller_);
  Drain(localMaster_, screen_);
  return status_;
}

void PtyProcess::Pump(double seconds) {
  double deadline = MonotonicSeconds() + seconds;
  while (PollOnce(deadline)) {
    if (status_.ended) return;
  }
}

void PtyProcess::PollWith(std::vector<pollfd>& extra, double timeoutSeconds) {
  // At least a millisecond, because PollOnce returns without polling, and without setting revents,
  // when the deadline has already come.
  PollOnce(MonotonicSeconds() + std::max(timeoutSeconds, 0.001), &extra);
}

int PtyProcess::LendCallerLine() {
  if (callerMaster_ < 0) return -1;
  // What the program sent and the test has not read yet stays for the peer.
  lineLent_ = true;
  return callerMaster_;
}

void PtyProcess::ReturnCallerLine(std::string_view unread) {
  // Appended before the runner reads the line again, so caller_ stays in the order sent.
  caller_.append(unread);
  lineLent_ = false;
}

bool PtyProcess::WaitUntilWaiting(double timeoutSeconds) {
  double deadline = MonotonicSeconds() + timeoutSeconds;
  // No event announces that a process falls asleep, so its state is looked up about every 5 ms, or
  // sooner when output arrives.
  while (!status_.ended) {
    if (AsleepInPoll(pid_)) {
      // A read of a pseudo-terminal first waits for bytes still on their
      // way, so this takes everything the program wrote before it waited.
      if (!lineLent_) Drain(callerMaster_, caller_);
      Drain(localMaster_, screen_);
      return true;
    }
    // Short rounds that keep reading both lines.
    if (!PollOnce(std::min(deadline, MonotonicSeconds() + 0.005))) {
      // PollOnce also returns false when only the short round's own deadline has passed, so the
      // real one is checked here.
      if (MonotonicSeconds() >= deadline) return false;
    }
  }
  return false;
}

long PtyProcess::CpuTicks() const {
  // The entry in /proc is gone once the child has been collected, and the result is then -1.
  std::string stat = ReadProcFile("/proc/" + std::to_string(pid_) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  long utime = -1, stime = -1;
  // After the command name: field 3 (state) first; utime is 14, stime 15.
  for (int index = 3; fields >> field && index <= 15; ++index) {
    if (index == 14) utime = std::atol(field.c_str());
    if (index == 15) stime = std::atol(field.c_str());
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

bool PtyProcess::WaitUntilDescendantWaiting(std::string_view name, double timeoutSeconds,
                                            size_t count) {
  double deadline = MonotonicSeconds() + timeoutSeconds;
  while (!status_.ended) {
    // Counted afresh in each round, so the processes have to wait at the same time. The end of the
    // direct child stops the search, even if descendants live on.
    size_t waiting = 0;
    for (pid_t child : DescendantsNamed(pid_, name))
      if (AsleepInPoll(child) && ++waiting >= count) return true;
    if (!PollOnce(std::min(deadline, MonotonicSeconds() + 0.005))) {
      if (MonotonicSeconds() >= deadline) return false;
    }
  }
  return false;
}

}  // namespace testsupport

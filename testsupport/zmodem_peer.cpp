// lrzsz on the caller's side of a pseudo-terminal line: see zmodem_peer.h.
#include "testsupport/zmodem_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "testsupport/file_bytes.h"

namespace testsupport {

namespace {

// mkstemp creates the file, so the constructor can later open it by name without O_CREAT. The
// destructor removes it.
std::string NewLogPath() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kxzmodem.XXXXXX").string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("zmodem_peer: mkstemp");
  close(fd);
  return pattern;
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what is there (up to about `limit` bytes held); false at the end of
// the stream or when nothing more is readable.
bool Drain(int fd, std::string& into, size_t limit) {
  // The limit is tested before each read, so the last read can overshoot it by up to 8191 bytes.
  // The descriptor must be non-blocking, or the loop would wait in read once the data runs out.
  char buffer[8192];
  while (into.size() < limit) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  return true;
}

// Writes as much of `bytes` as the descriptor takes now. A socket whose
// peer program has ended is no SIGPIPE for the test, only a failed write.
void Push(int fd, std::string& bytes) {
  while (!bytes.empty()) {
    // send works only on sockets; the pseudo-terminal answers ENOTSOCK and gets a plain write, so
    // one function serves both directions.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.erase(0, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // What was not taken stays at the front of `bytes` for the next round.
      return;
    }
  }
}

}  // namespace

// rz stores files in its working directory, hence the chdir to `directory` in the child. Setting
// receiving_ makes Relay watch for rz's ZFIN.
ZmodemPeer ZmodemPeer::Receive(PtyProcess& line, const std::string& directory,
                               const std::vector<std::string>& extraArgs) {
  std::vector<std::string> argv = {"rz", "-b", "-y"};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  ZmodemPeer peer(line, argv, directory);
  peer.receiving_ = true;
  return peer;
}

// The "--" keeps a file name that starts with a dash from being read as an option. With no
// directory set, WaitForProgress measures bytes sent to the line instead of files.
ZmodemPeer ZmodemPeer::Send(PtyProcess& line, const std::string& file,
                            const std::vector<std::string>& extraArgs) {
  std::vector<std::string> argv = {"sz", "-b"};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  argv.push_back("--");
  argv.push_back(file);
  ZmodemPeer peer(line, argv, "");
  peer.sending_ = true;
  return peer;
}

// Borrows the caller's line and starts the program with one end of a socket pair as its standard
// input and output. From here until GiveBack, bytes move between line and program only when the
// test calls Relay through one of the waiting methods.
ZmodemPeer::ZmodemPeer(PtyProcess& line, std::vector<std::string> argv,
                       const std::string& directory)
    : line_(&line), directory_(directory), logPath_(NewLogPath()) {
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
    throw std::runtime_error("zmodem_peer: socketpair");
  lineFd_ = line.LendCallerLine();
  if (lineFd_ < 0) {
    close(sockets[0]);
    close(sockets[1]);
    line_ = nullptr;
    throw std::runtime_error("zmodem_peer: the caller's line is closed");
  }
  socket_ = sockets[0];
  // Each end of the pair has its own flags, so the program still sees ordinary blocking input and
  // output.
  SetNonBlocking(socket_);
  int log = open(logPath_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  // Built before the fork, so that the child need not allocate memory. The pointers lead into
  // `argv`, which outlives the exec call.
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) {
    GiveBack();
    throw std::runtime_error("zmodem_peer: fork");
  }
  if (pid_ == 0) {
    // The signal mask survives fork and exec; signals blocked in the test would otherwise stay
    // blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setpgid(0, 0);
    // Copies made by dup2 lose the close-on-exec flag, so descriptors 0 to 2 survive the exec
    // while the originals close.
    dup2(sockets[1], 0);
    dup2(sockets[1], 1);
    if (log >= 0) dup2(log, 2);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  // If the parent kept this copy, its own end would never see the end of the stream when the
  // program exits.
  close(sockets[1]);
  if (log >= 0) close(log);
  // A pidfd turns readable when the child ends, which wakes the poll in Relay; -1 makes Relay use
  // short rounds.
  pidFd_ = int(syscall(SYS_pidfd_open, pid_, 0));
}

ZmodemPeer::ZmodemPeer(ZmodemPeer&& other) noexcept
    : line_(other.line_),
      lineFd_(other.lineFd_),
      socket_(other.socket_),
      toPeer_(std::move(other.toPeer_)),
      toLine_(std::move(other.toLine_)),
      receiving_(other.receiving_),
      finSentAt_(other.finSentAt_),
      recent_(std::move(other.recent_)),
      sentToLine_(other.sentToLine_),
      sending_(other.sending_),
      finFromSender_(other.finFromSender_),
      overAndOut_(other.overAndOut_),
      directory_(std::move(other.directory_)),
      logPath_(std::move(other.logPath_)),
      pid_(other.pid_),
      pidFd_(other.pidFd_),
      status_(other.status_) {
  // Emptied so that the source's destructor neither kills the child, gives back the line nor
  // removes the log that now belong to this object.
  other.line_ = nullptr;
  other.lineFd_ = other.socket_ = other.pidFd_ = -1;
  other.pid_ = -1;
  other.logPath_.clear();
}

// Reaping comes before GiveBack, which looks at status_.ended to decide whether bytes still queued
// for the peer return to the line.
ZmodemPeer::~ZmodemPeer() {
  if (pid_ > 0 && !status_.ended) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  GiveBack();
  if (pidFd_ >= 0) close(pidFd_);
  if (!logPath_.empty()) unlink(logPath_.c_str());
}

void ZmodemPeer::Reap(bool block) {
  ReapChild(pid_, block, status_);
}

// One round: wait, read both sides into their queues, look for the end of the session, write out
// what the other sides take, then check on the child. A side is not read while the queue it feeds
// holds 64 KiB, so a slow reader holds back the writer.
void ZmodemPeer::Relay(double timeoutSeconds) {
  constexpr size_t HIGH_WATER = 1 << 16;
  constexpr double OVER_AND_OUT_DELAY = 0.3;
  if (finSentAt_ >= 0) timeoutSeconds = std::min(timeoutSeconds, OVER_AND_OUT_DELAY / 3);
  // POLLOUT is asked for only when something is queued, or poll would return at once every round.
  // After the sender's sign-off the line is no longer read, so what the door writes next stays
  // there for the caller.
  std::vector<pollfd> fds = {
      {lineFd_,
       short((toPeer_.size() < HIGH_WATER && !overAndOut_ ? POLLIN : 0) |
             (toLine_.empty() ? 0 : POLLOUT)),
       0},
      {socket_, short((toLine_.size() < HIGH_WATER ? POLLIN : 0) | (toPeer_.empty() ? 0 : POLLOUT)),
       0},
      {status_.ended ? -1 : pidFd_, POLLIN, 0}};
  // Without a pidfd the peer's end is noticed on a short round.
  if (pidFd_ < 0) timeoutSeconds = std::min(timeoutSeconds, 0.02);
  line_->PollWith(fds, timeoutSeconds);
  if (fds[0].revents & POLLIN) Drain(lineFd_, toPeer_, HIGH_WATER);
  if (fds[1].revents & (POLLIN | POLLHUP)) {
    // Marks where the new bytes begin, so that the notice functions see each byte once.
    size_t before = toLine_.size();
    Drain(socket_, toLine_, HIGH_WATER);
    sentToLine_ += toLine_.size() - before;
    if (receiving_ && finSentAt_ < 0) NoticeFin(toLine_.substr(before));
    if (sending_ && !overAndOut_) NoticeOverAndOut(toLine_.substr(before));
  }
  // A receiver that has sent ZFIN waits for the sender's "OO". This queues one after 0.3 seconds,
  // whether or not the program sent its own, and clearing receiving_ keeps it from happening
  // twice.
  if (finSentAt_ >= 0 && MonotonicSeconds() - finSentAt_ > OVER_AND_OUT_DELAY) {
    toPeer_ += "OO";
    finSentAt_ = -1;
    receiving_ = false;
  }
  Push(socket_, toPeer_);
  Push(lineFd_, toLine_);
  Reap(false);
}

void ZmodemPeer::NoticeFin(const std::string& fromPeer) {
  // A hex header of type ZFIN: ZPAD ZPAD ZDLE 'B' "08".
  static const std::string FIN_HEADER =
      "**\x18"
      "B08";
  // The last 6 bytes, the header's length, are carried over, so a header split between two reads
  // is still found.
  recent_ += fromPeer;
  if (recent_.find(FIN_HEADER) != std::string::npos) finSentAt_ = MonotonicSeconds();
  if (recent_.size() > FIN_HEADER.size()) recent_.erase(0, recent_.size() - FIN_HEADER.size());
}

// Works in two stages: first the sender's ZFIN, then "OO" in what follows it. An "OO" inside file
// data before the ZFIN therefore does not count.
void ZmodemPeer::NoticeOverAndOut(const std::string& fromPeer) {
  static const std::string FIN_HEADER =
      "**\x18"
      "B08";
  recent_ += fromPeer;
  if (!finFromSender_) {
    size_t at = recent_.find(FIN_HEADER);
    if (at == std::string::npos) {
      if (recent_.size() > FIN_HEADER.size()) recent_.erase(0, recent_.size() - FIN_HEADER.size());
      return;
    }
    finFromSender_ = true;
    recent_.erase(0, at + FIN_HEADER.size());
  }
  // A hex header holds no capital O, so "OO" after ZFIN is the sign-off.
  if (recent_.find("OO") != std::string::npos) overAndOut_ = true;
  // One byte is kept so that an "OO" split between two reads is seen.
  if (recent_.size() > 1) recent_.erase(0, recent_.size() - 1);
}

// Empties the ended peer's socket and pushes everything to the line, giving up after 10 seconds so
// that a line nobody reads cannot hang the test.
void ZmodemPeer::FlushToLine() {
  double deadline = MonotonicSeconds() + 10;
  while (Drain(socket_, toLine_, SIZE_MAX) || !toLine_.empty()) {
    Push(lineFd_, toLine_);
    if (MonotonicSeconds() > deadline) break;
    if (!toLine_.empty()) {
      pollfd p{lineFd_, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
}

// Can run again without effect, because socket_ and line_ are reset. The line's descriptor is only
// lent, so it is not closed here.
void ZmodemPeer::GiveBack() {
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  // What the program sent that the ended peer never took is the caller's.
  if (line_) line_->ReturnCallerLine(status_.ended ? toPeer_ : std::string());
  toPeer_.clear();
  line_ = nullptr;
  lineFd_ = -1;
}

// On a timeout the peer keeps the line and `ended` stays false, so Wait may be called again. After
// a normal end the last output is flushed before the line goes back.
ExitStatus ZmodemPeer::Wait(double timeoutSeconds) {
  double deadline = MonotonicSeconds() + timeoutSeconds;
  while (!status_.ended && line_) {
    double left = deadline - MonotonicSeconds();
    if (left <= 0) return status_;
    Relay(left);
  }
  Reap(false);
  if (line_) FlushToLine();
  GiveBack();
  return status_;
}

// When receiving, this sums the regular files directly in the directory, including those there
// before the transfer. When sending, it counts bytes read from sz, protocol bytes included.
bool ZmodemPeer::WaitForProgress(size_t bytes, double timeoutSeconds) {
  double deadline = MonotonicSeconds() + timeoutSeconds;
  while (line_ && !status_.ended && MonotonicSeconds() < deadline) {
    size_t total = sentToLine_;
    std::error_code ec;
    if (!directory_.empty()) {
      total = 0;
      for (const auto& entry : std::filesystem::directory_iterator(directory_, ec))
        if (entry.is_regular_file(ec)) total += size_t(entry.file_size(ec));
    }
    if (total >= bytes) return true;
    Relay(0.01);
  }
  return false;
}

void ZmodemPeer::HangUp() {
  if (pid_ > 0 && !status_.ended) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  // GiveBack clears line_, so the pointer is saved first; the line must be returned before it is
  // hung up.
  PtyProcess* line = line_;
  GiveBack();
  if (line) line->HangUp();
}

std::string ZmodemPeer::Log() const {
  return logPath_.empty() ? std::string() : ReadFileBytes(logPath_);
}

}  // namespace testsupport

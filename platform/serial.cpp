// The caller's line: a serial device, a pseudo-terminal, or a descriptor
// (socket or terminal) passed by the host BBS.
//
// Carrier: on a serial device whose line watches the modem (CLOCAL off) the
// DCD line; on any line, a hang-up or end of file. CLOCAL is kept as the BBS
// left it, like the speed. Bytes are read one at a time, so nothing meant
// for a transfer program started later is taken out of the kernel's buffer.
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"

namespace platform {

namespace {

// A line that takes no byte for this long is treated as gone.
constexpr int SEND_STALL_MS = 300 * 1000;
constexpr size_t TTY_CHUNK = 256;

bool ParseFdName(std::string_view lineName, int& fd) {
  if (lineName.size() < 4 || lineName.substr(0, 3) != "fd:") return false;
  long value = 0;
  for (char c : lineName.substr(3)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > 1000000) return false;
  }
  fd = int(value);
  return true;
}

}  // namespace

bool IsConfiguredLine(int fd) {
  struct stat mine;
  if (fstat(fd, &mine) != 0) return false;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text = *entry;
    if (text.substr(0, 10) != "KORVEX_COM") continue;
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view value = text.substr(equals + 1);
    struct stat line;
    int lineFd = -1;
    bool known = ParseFdName(value, lineFd) ? fstat(lineFd, &line) == 0
                                            : stat(std::string(value).c_str(), &line) == 0;
    if (known && line.st_dev == mine.st_dev && line.st_ino == mine.st_ino) return true;
  }
  return false;
}

bool IsHostedConnection(std::string_view lineName) {
  struct stat st;
  int fd = -1;
  if (ParseFdName(lineName, fd)) return fstat(fd, &st) == 0;
  if (stat(std::string(lineName).c_str(), &st) != 0) return false;
  // Unix98 pseudo-terminal slaves have the major numbers 136 to 143.
  return S_ISSOCK(st.st_mode) ||
         (S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143);
}

struct SerialPort::Saved {
  bool haveTermios = false;
  termios original{};
  termios raw{};
  int fdFlags = -1;  // FD_ flags of a passed descriptor, restored at close
};

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() {
  try {
    ClosePort();
  } catch (...) {
  }
}

void SerialPort::OpenPort(int port, int handshake) {
  if (port == 0) return;
  if (port < 0 || port > 99) throw DosError(ERR_BAD_FILE_NAME, "COM port number");
  std::string name = "KORVEX_COM" + std::to_string(port);
  const char* value = std::getenv(name.c_str());
  bool set = value && *value;
  std::string device = set ? std::string(value) : "/dev/ttyS" + std::to_string(port - 1);
  OpenLine(device, handshake,
           " for COM" + std::to_string(port) + " (" + name + (set ? ")" : " not set)"));
}

void SerialPort::OpenDevice(std::string_view lineName, int handshake) {
  OpenLine(lineName, handshake, "");
}

void SerialPort::OpenLine(std::string_view lineName, int handshake, const std::string& label) {
  ClosePort();
  carrierLost = false;
  dtrDropped_ = false;
  peek_ = -1;
  // Writes to a line whose far end has gone give EPIPE, not a signal.
  signal(SIGPIPE, SIG_IGN);
  auto saved = std::make_unique<Saved>();
  int fd = -1;
  if (ParseFdName(lineName, fd)) {
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0)
      throw DosError(ERR_DEVICE_IO, "port " + std::string(lineName) + label + ": descriptor " +
                                        std::to_string(fd) + " is not open (" +
                                        std::strerror(errno) + ")");
    // Transfer programs started by the door reach the line under the same
    // number, so the descriptor must survive exec.
    saved->fdFlags = flags;
    if (flags & FD_CLOEXEC) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    ownFd_ = false;
    lineName_ = std::to_string(fd);
  } else {
    std::string path(lineName);
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) ThrowErrno("open port " + path + label);
    ownFd_ = true;
    lineName_ = path;
  }
  fd_ = fd;
  struct stat st;
  haveIdentity_ = fstat(fd, &st) == 0;
  lineDevice_ = haveIdentity_ ? static_cast<unsigned long>(st.st_dev) : 0;
  lineInode_ = haveIdentity_ ? static_cast<unsigned long>(st.st_ino) : 0;
  isSocket_ = haveIdentity_ && S_ISSOCK(st.st_mode);
  isTty_ = isatty(fd) == 1;
  if (isTty_ && tcgetattr(fd, &saved->original) == 0) {
    saved->haveTermios = true;
    termios raw = saved->original;
    cfmakeraw(&raw);  // keeps the speed; CLOCAL as the BBS left it
    raw.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    raw.c_cflag &= ~tcflag_t(CRTSCTS);
    if (handshake == 2) raw.c_cflag |= CRTSCTS;
    if (handshake == 1) raw.c_iflag |= IXON | IXOFF;
    raw.c_cflag |= CREAD;
    // Our own close of the line must not hang the caller up: DTR drops only
    // when the door asks for it (a return to the board keeps the caller on).
    raw.c_cflag &= ~tcflag_t(HUPCL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    saved->raw = raw;
    tcsetattr(fd, TCSANOW, &raw);
    int bits = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &bits);  // fails harmlessly on a pseudo-terminal
  }
  saved_ = std::move(saved);
}

bool SerialPort::IsLine(int fd) const {
  struct stat st;
  return haveIdentity_ && fstat(fd, &st) == 0 &&
         static_cast<unsigned long>(st.st_dev) == lineDevice_ &&
         static_cast<unsigned long>(st.st_ino) == lineInode_;
}

void SerialPort::ClosePort() {
  if (fd_ < 0) return;
  if (saved_) {
    if (saved_->haveTermios) {
      // The settings go back as they were, except that a line still up stays
      // up through the close (with hang-up-on-close the last close of the
      // device would drop DTR, as the old serial kit never did).
      termios back = saved_->original;
      if (!dtrDropped_) back.c_cflag &= ~tcflag_t(HUPCL);
      tcsetattr(fd_, TCSANOW, &back);
    }
    if (!ownFd_ && saved_->fdFlags >= 0) fcntl(fd_, F_SETFD, saved_->fdFlags);
  }
  if (ownFd_) ::close(fd_);
  fd_ = -1;
  ownFd_ = false;
  peek_ = -1;
  saved_.reset();
}

void SerialPort::RestoreSettings() {
  if (fd_ < 0 || !saved_ || !saved_->haveTermios) return;
  tcsetattr(fd_, TCSANOW, &saved_->raw);
}

// False (and carrierLost) when the modem reports no carrier.
bool SerialPort::CheckCarrier() {
  if (carrierLost) return false;
  if (isTty_ && saved_ && saved_->haveTermios && !(saved_->raw.c_cflag & CLOCAL)) {
    int status = 0;
    if (ioctl(fd_, TIOCMGET, &status) == 0 && !(status & TIOCM_CD)) {
      LoseCarrier();
      return false;
    }
  }
  return true;
}

void SerialPort::FlushInput() {
  peek_ = -1;
  if (fd_ < 0) return;
  if (isTty_) tcflush(fd_, TCIFLUSH);
  // Whatever is still queued (a socket, or bytes that arrived meanwhile).
  for (int i = 0; i < 1 << 16; ++i) {
    if (!BytesWaiting()) break;
    peek_ = -1;
  }
}

bool SerialPort::BytesWaiting() {
  if (fd_ < 0) return false;
  if (peek_ >= 0) return true;
  if (!CheckCarrier()) return false;
  pollfd p = {fd_, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  if (p.revents & POLLIN) {
    unsigned char byte;
    ssize_t got;
    do {
      got = ::read(fd_, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1) {
      peek_ = byte;
      return true;
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) LoseCarrier();
    return false;
  }
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) LoseCarrier();
  return false;
}

int SerialPort::ReadByte() {
  if (peek_ < 0 && !BytesWaiting()) return -1;
  int byte = peek_;
  peek_ = -1;
  return byte;
}

void SerialPort::Gather(bool on) {
  if (on == gathering_) return;
  gathering_ = on;
  if (on) return;
  std::string bytes = std::move(gathered_);
  gathered_.clear();
  SendString(bytes);
}

void SerialPort::SendString(std::string_view bytes) {
  if (fd_ < 0 || carrierLost) return;
  if (gathering_) {
    gathered_.append(bytes);
    return;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    if (!CheckCarrier()) return;
    pollfd p = {fd_, POLLOUT, 0};
    int n = ::poll(&p, 1, SEND_STALL_MS);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      LoseCarrier();
      return;
    }
    ssize_t put;
    const char* from = bytes.data() + done;
    size_t left = bytes.size() - done;
    if (isSocket_) {
      put = ::send(fd_, from, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
      // Small pieces after POLLOUT, so a held line never blocks us inside write.
      put = ::write(fd_, from, left < TTY_CHUNK ? left : TTY_CHUNK);
    }
    if (put < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      LoseCarrier();
      return;
    }
    done += size_t(put);
  }
}

void SerialPort::SetDtr(bool on) {
  if (fd_ < 0) return;
  dtrDropped_ = !on;
  if (isTty_) {
    int bits = TIOCM_DTR;
    ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);  // no modem lines on a pseudo-terminal
  } else if (isSocket_ && !on) {
    ::shutdown(fd_, SHUT_RDWR);
  }
}

}  // namespace platform

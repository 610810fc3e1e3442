// In-process door for tests: see door_harness.h.
#include "testsupport/door_harness.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "door/session/fatal.h"

namespace testsupport {

namespace {

// Adds the flag to those already set, which a plain F_SETFL would replace.
void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Appends whatever is waiting and stops at end of file or on any error. The descriptor must be
// non-blocking, or the last read would hang instead of ending the loop. A negative descriptor
// (local session, or line hung up) reads as nothing.
void ReadAll(int fd, std::string& into) {
  if (fd < 0) return;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    into.append(buffer, size_t(n));
  }
}

// Continues after partial writes. The caller's end is non-blocking, so a full line throws here;
// the keyboard pipe blocks instead.
void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("harness write failed");
    done += size_t(n);
  }
}

}  // namespace

DoorHarness::DoorHarness(bool remote, bool ansi) {
  door.clock = &clock;
  int screen[2], keyboard[2];
  if (pipe2(screen, O_CLOEXEC) != 0 || pipe2(keyboard, O_CLOEXEC) != 0)
    throw std::runtime_error("harness pipes");
  // Drain runs only between the door's own steps, so output written in one stretch has to fit in
  // the pipe; hence the request for 1 MiB. The socket pair below gets the same for both
  // directions.
  fcntl(screen[1], F_SETPIPE_SZ, 1 << 20);
  SetNonBlocking(screen[0]);
  screenRead = screen[0];
  keyboardWrite = keyboard[1];
  door.terminal.console.Open(keyboard[0], screen[1]);
  // The console does not own the descriptors it was given; the pipe ends
  // it uses stay open for the harness's lifetime.
  consoleIn_ = keyboard[0];
  consoleOut_ = screen[1];
  if (remote) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
      throw std::runtime_error("harness socketpair");
    int size = 1 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    callerFd = pair[0];
    SetNonBlocking(callerFd);
    portFd_ = pair[1];
    door.terminal.port.OpenDevice("fd:" + std::to_string(portFd_), 1);
    door.session.remoteSession = true;
    door.session.localSession = false;
  } else {
    door.session.remoteSession = false;
    door.session.localSession = true;
  }
  door.session.ansiGraphics = ansi;
  door.watchdog.minutesLeft = 60;
  // Idle runs inside the door's own waits, through FakeClock::WaitReadable. The hook holds this,
  // which is one reason the harness must not be copied.
  clock.onIdle = [this] { Idle(); };
}

// The idle hook goes first, so that nothing done while closing can run Idle on a half-closed
// harness. Port and console are closed before the descriptors they use.
DoorHarness::~DoorHarness() {
  clock.onIdle = nullptr;
  door.terminal.port.ClosePort();
  door.terminal.console.Close();
  for (int fd : {screenRead, keyboardWrite, callerFd, consoleIn_, consoleOut_, portFd_})
    if (fd >= 0) close(fd);
}

void DoorHarness::ScriptCaller(const std::string& bytes) {
  script.push_back({Piece::Caller, bytes});
}
void DoorHarness::ScriptLocal(const std::string& bytes) {
  script.push_back({Piece::Local, bytes});
}
void DoorHarness::ScriptF10() {
  script.push_back({Piece::F10, {}});
}
void DoorHarness::ScriptHangUp() {
  script.push_back({Piece::LineDrop, {}});
}

void DoorHarness::TypeCaller(const std::string& bytes) {
  if (callerFd >= 0) WriteAll(callerFd, bytes);
}
void DoorHarness::TypeLocal(const std::string& bytes) {
  WriteAll(keyboardWrite, bytes);
}

// Drains first, since output not yet read would be lost with the descriptor. Setting callerFd to
// -1 turns later TypeCaller calls and caller reads into no-ops and keeps the destructor from
// closing it twice.
void DoorHarness::HangUp() {
  Drain();
  if (callerFd >= 0) close(callerFd);
  callerFd = -1;
}

void DoorHarness::Drain() {
  ReadAll(callerFd, callerBuffer);
  ReadAll(screenRead, screenBuffer);
}

// Empties the door's output before delivering input, then hands over at most one piece per wait.
// The piece leaves the queue before it acts, so ScriptEmpty is already true when onIdle runs after
// the last one.
void DoorHarness::Idle() {
  Drain();
  if (!script.empty()) {
    Piece piece = script.front();
    script.pop_front();
    switch (piece.kind) {
      case Piece::Caller:
        TypeCaller(piece.bytes);
        break;
      case Piece::Local:
        TypeLocal(piece.bytes);
        break;
      case Piece::F10:
        door.terminal.console.f10Pressed = true;
        break;
      case Piece::LineDrop:
        HangUp();
        break;
    }
  }
  if (onIdle) onIdle();
}

// The swap empties the buffer, so the next call returns only newer bytes. Output drained by HangUp
// can still be taken afterwards.
std::string DoorHarness::TakeCaller() {
  Drain();
  std::string out;
  out.swap(callerBuffer);
  return out;
}

std::string DoorHarness::TakeScreen() {
  Drain();
  std::string out;
  out.swap(screenBuffer);
  return out;
}

// Only DoorExit is caught; other exceptions, such as a failed harness write, reach the test.
int DoorHarness::RunUntilExit(const std::function<void()>& body) {
  try {
    body();
  } catch (const DoorExit& e) {
    return e.code;
  }
  return -1;
}

}  // namespace testsupport

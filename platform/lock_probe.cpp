// The two-process probe of byte-range locks.
#include "platform/lock_probe.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Beside the sharing locks' bytes, never on them: a probe while a node
// runs must not refuse its opens. The second offset serves file systems
// that refuse 64-bit offsets.
constexpr off_t PROBE_OFFSETS[] = {off_t(0x7FFFFFFF00000001LL), off_t(0x7FFFFFFDLL)};

int LockCall(int fd, int command, short type, off_t at, struct flock* result = nullptr) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, command, &fl) == 0) {
      if (result) *result = fl;
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

// What the second process saw.
enum ProbeOutcome : int {
  PROBE_OK = 0,
  PROBE_OPEN_FAILED = 1,
  PROBE_QUERY_FAILED = 2,
  PROBE_LOCK_NOT_SEEN = 3,
  PROBE_SHARED_REFUSED = 4,
};

// The second process: its own open of the file, then a query for a write
// lock (which the first process's read lock must block) and a read lock of
// its own (which it must not). Async-signal-safe calls only.
void SecondProcess(const char* path, off_t at, int report) {
  int result[2] = {PROBE_OK, 0};
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct flock seen = {};
  if (fd < 0) {
    result[0] = PROBE_OPEN_FAILED;
    result[1] = errno;
  } else if (int err = LockCall(fd, F_OFD_GETLK, F_WRLCK, at, &seen); err != 0) {
    result[0] = PROBE_QUERY_FAILED;
    result[1] = err;
  } else if (seen.l_type == F_UNLCK) {
    result[0] = PROBE_LOCK_NOT_SEEN;
  } else if (int shared = LockCall(fd, F_OFD_SETLK, F_RDLCK, at); shared != 0) {
    result[0] = PROBE_SHARED_REFUSED;
    result[1] = shared;
  }
  ssize_t ignored = write(report, result, sizeof result);
  (void)ignored;
  _exit(0);
}

std::string WithError(const std::string& text, int err) {
  return err == 0 ? text : text + ": " + std::strerror(err);
}

}  // namespace

std::string ProbeRangeLocks(const std::string& hostPath) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return WithError("cannot open the file", errno);
  off_t at = PROBE_OFFSETS[0];
  int err = 0;
  for (off_t offset : PROBE_OFFSETS) {
    at = offset;
    err = LockCall(fd, F_OFD_SETLK, F_RDLCK, at);
    if (err != EINVAL && err != EOVERFLOW) break;
  }
  if (err == EAGAIN || err == EACCES) {
    // Another process's lock keeps this one out: they exclude each other.
    close(fd);
    return "";
  }
  if (err != 0) {
    close(fd);
    return WithError("the file system refuses a byte-range lock", err);
  }

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(fd);
    return WithError("no pipe for the second process", errno);
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    SecondProcess(hostPath.c_str(), at, report[1]);
  }
  close(report[1]);
  int result[2] = {PROBE_OK, 0};
  bool heard = false;
  if (pid > 0) {
    ssize_t got;
    do {
      got = read(report[0], result, sizeof result);
    } while (got < 0 && errno == EINTR);
    heard = got == ssize_t(sizeof result);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  int forkErr = pid < 0 ? errno : 0;
  close(report[0]);
  LockCall(fd, F_OFD_SETLK, F_UNLCK, at);
  close(fd);

  if (pid < 0) return WithError("cannot start the second process", forkErr);
  if (!heard) return "the second process ended without an answer";
  switch (result[0]) {
    case PROBE_OK:
      return "";
    case PROBE_OPEN_FAILED:
      return WithError("the second process cannot open the file", result[1]);
    case PROBE_QUERY_FAILED:
      return WithError("the second process cannot ask for a lock", result[1]);
    case PROBE_LOCK_NOT_SEEN:
      return "a lock held by one process is not seen by another: they do not exclude each other";
    default:
      return WithError("the second process is refused a shared lock", result[1]);
  }
}

}  // namespace platform

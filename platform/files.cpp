// DOS file services on Linux: sharing modes and byte-range locks through
// open-file-description locks, directory search, deletion by pattern.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/quiet_thread.h"

namespace platform {

namespace {

// Sharing locks sit on one byte far beyond any data. A file system that
// refuses such an offset gets the second one; every process makes the same
// choice on the same file system, so they still meet on the same byte.
constexpr off_t SENTINELS[] = {off_t(0x7FFFFFFF00000000LL), off_t(0x7FFFFFFELL)};

bool IsLockConflict(int err) {
  return err == EAGAIN || err == EACCES;
}

// Takes an OFD lock without waiting; returns 0 or the errno.
int SetLock(int fd, short type, off_t start, off_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  fl.l_pid = 0;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Takes the sharing lock of `type` on the sentinel byte. A conflict throws
// the sharing error; a file system without lock support is left unlocked.
void TakeSharingLock(int fd, short type, const std::string& host) {
  for (off_t sentinel : SENTINELS) {
    int err = SetLock(fd, type, sentinel, 1);
    if (err == 0) return;
    if (IsLockConflict(err)) throw DosError(ERR_SHARING, "file in use by another node: " + host);
    if (err != EINVAL && err != EOVERFLOW) return;  // e.g. ENOLCK: no locking here
  }
}

// The signal that ends a lock wait: its handler does nothing, and without
// SA_RESTART it interrupts the waiting fcntl.
int LockWaitSignal() {
  static const int signo = [] {
    struct sigaction sa = {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sigaction(SIGRTMIN + 2, &sa, nullptr);
    return SIGRTMIN + 2;
  }();
  return signo;
}

double MonotonicSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Waits for a lock another holder has, for at most `seconds` of real time,
// woken by the kernel the moment the range is free: F_OFD_SETLKW, ended by
// a timer signal when the time is up. The timer repeats every millisecond
// after that, so a signal that comes just before the wait begins cannot
// leave it waiting. Returns 0, EAGAIN when the time ran out, or the errno.
int WaitForLock(int fd, short type, off_t start, off_t length, double seconds) {
  const int signo = LockWaitSignal();
  struct sigevent ev = {};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = signo;
  ev._sigev_un._tid = gettid();  // sigev_notify_thread_id, which not every libc names
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) return errno;
  sigset_t only, before;
  sigemptyset(&only);
  sigaddset(&only, signo);
  pthread_sigmask(SIG_UNBLOCK, &only, &before);
  const double deadline = MonotonicSeconds() + seconds;
  struct itimerspec its = {};
  its.it_value.tv_sec = time_t(seconds);
  its.it_value.tv_nsec = long((seconds - double(time_t(seconds))) * 1e9) + 1;
  its.it_interval.tv_nsec = 1000000;
  timer_settime(timer, 0, &its, nullptr);
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  int err = 0;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLKW, &fl) == 0) break;
    err = errno;
    if (err != EINTR) break;
    err = EAGAIN;
    if (MonotonicSeconds() >= deadline) break;
  }
  timer_delete(timer);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return err;
}

// The DOS error for a failed open: a missing directory is "path not found".
int OpenErrorNumber(int err, const std::string& host) {
  if (err != ENOENT) return DosErrorFromErrno(err);
  size_t slash = host.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ERR_FILE_NOT_FOUND;
  struct stat st;
  std::string dir = host.substr(0, slash);
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERR_PATH_NOT_FOUND;
  return ERR_FILE_NOT_FOUND;
}

[[noreturn]] void ThrowFor(int err, const std::string& context) {
  errno = err;
  ThrowErrno(context);
}

// DOS wildcard match ignoring ASCII case: "*" any run, "?" any one byte.
bool WildMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// As DOS, "NAME.*" also matches "NAME" without an extension.
bool DosMatch(std::string_view pattern, std::string_view name) {
  if (WildMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return WildMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

// Splits a DOS pattern into its host directory and its last component.
void SplitPattern(std::string_view pattern, std::string& hostDir, std::string& last) {
  size_t cut = pattern.find_last_of("/\\");
  std::string_view dir;
  if (cut != std::string_view::npos) {
    dir = pattern.substr(0, cut + 1);
    last = std::string(pattern.substr(cut + 1));
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    dir = pattern.substr(0, 2);
    last = std::string(pattern.substr(2));
  } else {
    last = std::string(pattern);
  }
  hostDir = dir.empty() ? std::string(".") : HostPath(dir);
  if (hostDir.size() > 1 && hostDir.back() == '/') hostDir.pop_back();
}

// A NUL would silently cut the name short at the system call.
bool HasNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// Read by the background writer's thread as well.
std::atomic<WriteFaultHook> writeFaultHook = nullptr;

// The bytes of this write that the fault hook lets through (all without a
// hook). An offset below 0 is an append at the end.
size_t AllowedByHook(int fd, const std::string& host, int64_t offset, const void* bytes, size_t n) {
  const WriteFaultHook hook = writeFaultHook.load();
  if (!hook) return n;
  struct stat st;
  int64_t length = fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
  return std::min(n, hook({fd, host, offset < 0 ? length : offset, bytes, n, length}));
}

}  // namespace

void SetWriteFaultHook(WriteFaultHook hook) {
  writeFaultHook = hook;
}

DosFile::~DosFile() {
  if (fd_ >= 0) ::close(fd_);
}

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), hostPath_(std::move(other.hostPath_)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    hostPath_ = std::move(other.hostPath_);
  }
  return *this;
}

DosFile DosFile::Open(std::string_view path, Access access, Sharing sharing, bool create) {
  if (path.empty() || HasNul(path)) throw DosError(ERR_BAD_FILE_NAME, "open: bad file name");
  if (create) return OpenHost(path, HostPathForCreate(path), access, sharing, OpenMode::Create);
  // The name as written is opened first: only one that is not there as
  // written costs a case-blind search of its directories (the open itself
  // is the test, with no stat before it).
  DosFile file = OpenHost(path, DirectHostPath(path), access, sharing, OpenMode::ExistingOrNone);
  if (file.IsOpen()) return file;
  return OpenHost(path, HostPath(path), access, sharing, OpenMode::Existing);
}

DosFile DosFile::CreateInOwnDirectory(std::string_view path, Access access, Sharing sharing) {
  if (path.empty() || HasNul(path)) throw DosError(ERR_BAD_FILE_NAME, "open: bad file name");
  return OpenHost(path, HostPathInOwnDirectory(path), access, sharing, OpenMode::Create);
}

DosFile DosFile::CreateAtHostPath(const std::string& hostPath, Access access, Sharing sharing) {
  if (hostPath.empty() || HasNul(hostPath))
    throw DosError(ERR_BAD_FILE_NAME, "open: bad file name");
  return OpenHost(hostPath, hostPath, access, sharing, OpenMode::Create);
}

DosFile DosFile::CreateNewAtHostPath(const std::string& hostPath, Access access, Sharing sharing) {
  if (hostPath.empty() || HasNul(hostPath))
    throw DosError(ERR_BAD_FILE_NAME, "open: bad file name");
  return OpenHost(hostPath, hostPath, access, sharing, OpenMode::CreateNewOrNone);
}

DosFile DosFile::CreateFreshAtHostPath(const std::string& hostPath) {
  // Truncating a new, empty file would make ext4 write its data out at the
  // close (its safeguard for files replaced by truncation), costing a disk
  // write for every file: only a left-over one is cut.
  DosFile file = CreateNewAtHostPath(hostPath, Access::Write, Sharing::Compatible);
  if (file.IsOpen()) return file;
  file = CreateAtHostPath(hostPath, Access::Write, Sharing::Compatible);
  if (file.Size() != 0) file.Truncate(0);
  return file;
}

DosFile DosFile::OpenHost(std::string_view path, const std::string& host, Access access,
                          Sharing sharing, OpenMode mode) {
  short lock = -1;
  if (sharing == Sharing::DenyWrite)
    lock = F_WRLCK;
  else if (sharing == Sharing::DenyNone && access != Access::Read)
    lock = F_RDLCK;

  // The lock needs matching access: a shared lock needs read access, an
  // exclusive one write access. Opens never truncate (DOS binary open).
  int flags = access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
  int wanted = flags;
  if ((lock == F_RDLCK && flags == O_WRONLY) || (lock == F_WRLCK && flags == O_RDONLY))
    flags = O_RDWR;
  int extra = O_CLOEXEC | O_NOCTTY;
  if (mode == OpenMode::Create) extra |= O_CREAT;
  if (mode == OpenMode::CreateNewOrNone) extra |= O_CREAT | O_EXCL;
  int fd = ::open(host.c_str(), flags | extra, 0666);
  if (fd < 0 && flags != wanted && (errno == EACCES || errno == EROFS)) {
    // A file we may only read (or only write): open it as asked, and
    // without the lock the missing access cannot take.
    flags = wanted;
    fd = ::open(host.c_str(), flags | extra, 0666);
    lock = -1;
  }
  if (fd < 0) {
    int err = errno;
    if (mode == OpenMode::ExistingOrNone && (err == ENOENT || err == ENOTDIR)) return {};
    if (mode == OpenMode::CreateNewOrNone && err == EEXIST) return {};
    throw DosError(OpenErrorNumber(err, host),
                   "open " + DescribePath(path, host) + ": " + std::strerror(err));
  }
  DosFile file;
  file.fd_ = fd;
  file.hostPath_ = host;
  // Only an open for reading can open a directory (one for writing fails
  // with EISDIR), so only that one is checked.
  struct stat st;
  if (flags == O_RDONLY && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    throw DosError(ERR_ACCESS, "open " + DescribePath(path, host) + ": is a directory");
  if (lock != -1) TakeSharingLock(fd, lock, host);
  return file;
}

size_t DosFile::ReadAt(int64_t offset, void* buffer, size_t n) {
  return ReadAt(offset, buffer, n, n);
}

size_t DosFile::ReadAt(int64_t offset, void* buffer, size_t least, size_t n) {
  if (offset < 0) throw DosError(ERR_ILLEGAL_FUNCTION, "read " + hostPath_ + ": negative offset");
  size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < least) {
    ssize_t got = ::pread(fd_, p + done, n - done, off_t(offset + int64_t(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("read " + hostPath_);
    }
    if (got == 0) break;
    done += size_t(got);
  }
  return done;
}

void DosFile::WriteAt(int64_t offset, const void* buffer, size_t n) {
  if (offset < 0) throw DosError(ERR_ILLEGAL_FUNCTION, "write " + hostPath_ + ": negative offset");
  const size_t allowed = AllowedByHook(fd_, hostPath_, offset, buffer, n);
  size_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < allowed) {
    ssize_t put = ::pwrite(fd_, p + done, allowed - done, off_t(offset + int64_t(done)));
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("write " + hostPath_);
    }
    if (put == 0) throw DosError(ERR_DISK_FULL, "write " + hostPath_);
    done += size_t(put);
  }
  if (done < n) ThrowFor(ENOSPC, "write " + hostPath_);
}

void DosFile::WriteAtOrRestore(int64_t offset, const void* buffer, size_t n) {
  const int64_t oldLength = Size();
  std::vector<char> old;
  if (offset < oldLength) {
    old.resize(size_t(std::min<int64_t>(int64_t(n), oldLength - offset)));
    old.resize(ReadAt(offset, old.data(), old.size()));
  }
  try {
    WriteAt(offset, buffer, n);
  } catch (const DosError&) {
    // Old bytes go back in place (no new room needed), then the length.
    if (!old.empty()) {
      ssize_t ignored = ::pwrite(fd_, old.data(), old.size(), off_t(offset));
      (void)ignored;
    }
    struct stat st;
    if (fstat(fd_, &st) == 0 && int64_t(st.st_size) > oldLength) {
      int ignored = ::ftruncate(fd_, off_t(oldLength));  // the write's error is the one reported
      (void)ignored;
    }
    throw;
  }
}

void DosFile::Append(const void* buffer, size_t n) {
  // O_APPEND for the one write, so lines of several nodes never overlap.
  int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_APPEND) < 0) ThrowErrno("append " + hostPath_);
  const size_t allowed = AllowedByHook(fd_, hostPath_, -1, buffer, n);
  size_t done = 0;
  int err = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < n) {
    if (done == allowed) {
      err = ENOSPC;
      break;
    }
    ssize_t put = ::write(fd_, p + done, allowed - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      err = put < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(put);
  }
  if (err != 0 && done > 0) {
    // A line cut short would shift every later fixed-length line: the bytes
    // that went out are taken back, unless another writer has appended since.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    struct stat st;
    if (end >= off_t(done) && fstat(fd_, &st) == 0 && st.st_size == end) {
      int ignored = ::ftruncate(fd_, end - off_t(done));
      (void)ignored;
    }
  }
  fcntl(fd_, F_SETFL, flags);
  if (err != 0) ThrowFor(err, "append " + hostPath_);
}

int64_t DosFile::Size() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) ThrowErrno("size " + hostPath_);
  return int64_t(st.st_size);
}

void DosFile::Truncate(int64_t length) {
  if (length < 0) throw DosError(ERR_ILLEGAL_FUNCTION, "truncate " + hostPath_);
  if (::ftruncate(fd_, off_t(length)) != 0) ThrowErrno("truncate " + hostPath_);
}

bool DosFile::StillAtPath() const {
  struct stat open, named;
  if (fstat(fd_, &open) != 0 || ::stat(hostPath_.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void DosFile::Sync() {
  if (::fsync(fd_) != 0) ThrowErrno("sync " + hostPath_);
}

void ReplaceFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) ThrowErrno("rename " + from + " to " + to);
  // The directory entry itself is made durable too.
  size_t slash = to.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void DosFile::LockRange(int64_t offset, int64_t length) {
  if (offset < 0 || length <= 0) throw DosError(ERR_ILLEGAL_FUNCTION, "lock " + hostPath_);
  int mode = fcntl(fd_, F_GETFL) & O_ACCMODE;
  int err = SetLock(fd_, mode == O_RDONLY ? F_RDLCK : F_WRLCK, off_t(offset), off_t(length));
  if (err == 0) return;
  if (!IsLockConflict(err)) ThrowFor(err, "lock " + hostPath_);
  throw DosError(ERR_SHARING, "record locked by another node: " + hostPath_);
}

void DosFile::LockRange(int64_t offset, int64_t length, double waitSeconds, Clock& clock) {
  if (offset < 0 || length <= 0) throw DosError(ERR_ILLEGAL_FUNCTION, "lock " + hostPath_);
  // A descriptor without write access can only take a shared lock, which
  // still keeps writers that lock the range out.
  int mode = fcntl(fd_, F_GETFL) & O_ACCMODE;
  short type = mode == O_RDONLY ? F_RDLCK : F_WRLCK;
  int err = SetLock(fd_, type, off_t(offset), off_t(length));
  if (err == 0) return;
  if (!IsLockConflict(err)) ThrowFor(err, "lock " + hostPath_);
  if (waitSeconds > 0 && dynamic_cast<RealClock*>(&clock)) {
    // Real time: wait in the kernel, which hands the range over as soon as
    // its holder lets go.
    err = WaitForLock(fd_, type, off_t(offset), off_t(length), waitSeconds);
    if (err == 0) return;
    if (err != EAGAIN && !IsLockConflict(err)) ThrowFor(err, "lock " + hostPath_);
  } else {
    // Another clock (the tests' fake one) measures the wait in its steps.
    constexpr double STEP = 0.01;
    for (double waited = 0; waited < waitSeconds; waited += STEP) {
      clock.Sleep(STEP);
      err = SetLock(fd_, type, off_t(offset), off_t(length));
      if (err == 0) return;
      if (!IsLockConflict(err)) ThrowFor(err, "lock " + hostPath_);
    }
  }
  throw DosError(ERR_SHARING, "record locked by another node: " + hostPath_);
}

void DosFile::UnlockRange(int64_t offset, int64_t length) {
  if (offset < 0 || length <= 0) return;
  SetLock(fd_, F_UNLCK, off_t(offset), off_t(length));
}

void DosFile::Close() {
  if (fd_ < 0) return;
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && (errno == EIO || errno == ENOSPC || errno == EDQUOT))
    ThrowErrno("close " + hostPath_);
}

bool FileExists(std::string_view path) {
  if (HasNul(path)) return false;
  std::string dir, last;
  SplitPattern(path, dir, last);
  if (last.empty()) return false;
  if (HasWildcard(last)) return !FindFiles(path).empty();
  std::string host = HostPath(path);
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<FoundFile> FindFiles(std::string_view pattern) {
  std::string dir, last;
  SplitPattern(pattern, dir, last);
  std::vector<FoundFile> found;
  if (last.empty() || HasNul(pattern)) return found;
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !DosMatch(last, name)) continue;
    std::string full = (dir == "/" ? "" : dir) + "/" + std::string(name);
    struct stat st;
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    FoundFile f;
    f.name = std::string(name);
    f.size = int64_t(st.st_size);
    struct tm tm = {};
    time_t mtime = st.st_mtime;
    localtime_r(&mtime, &tm);
    char date[48], time[48];
    std::snprintf(date, sizeof date, "%02d-%02d-%02d", tm.tm_mon + 1, tm.tm_mday,
                  ((tm.tm_year + 1900) % 100 + 100) % 100);
    std::snprintf(time, sizeof time, "%02d:%02d", tm.tm_hour, tm.tm_min);
    f.date = date;
    f.time = time;
    found.push_back(std::move(f));
  }
  closedir(d);
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

namespace {

// Unlinks `names` in the directory `dirFd`; a directory of hundreds of
// files (a packet's work directory) is shared among a few threads, since
// each unlink spends half its time freeing the inode, outside the
// directory's own lock.
int UnlinkAll(int dirFd, const std::vector<std::string>& names) {
  constexpr size_t PER_THREAD = 64;
  constexpr size_t MAX_THREADS = 4;
  std::atomic<int> count = 0;
  auto unlinkEvery = [&](size_t first, size_t step) {
    for (size_t i = first; i < names.size(); i += step)
      if (::unlinkat(dirFd, names[i].c_str(), 0) == 0) ++count;
  };
  const size_t threads = std::min(MAX_THREADS, names.size() / PER_THREAD);
  if (threads < 2) {
    unlinkEvery(0, 1);
    return count;
  }
  std::vector<std::thread> helpers;
  helpers.reserve(threads);  // no growing (and throwing) once threads run
  size_t started = 1;        // share 0 is this thread's, and any share no thread took
  try {
    for (; started < threads; ++started)
      helpers.push_back(QuietThread([&, started] { unlinkEvery(started, threads); }));
  } catch (const std::system_error&) {
  }
  unlinkEvery(0, threads);
  for (size_t t = started; t < threads; ++t) unlinkEvery(t, threads);
  for (std::thread& helper : helpers) helper.join();
  return count;
}

// The normal files of the open directory `d` (named `dir`) that match
// `last`. The entry's type says whether it is a plain file, so only a link
// (or a file system that does not say) costs a stat of its own.
std::vector<std::string> FilesToDelete(DIR* d, const std::string& dir, const std::string& last) {
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !DosMatch(last, name)) continue;
    if (e->d_type != DT_REG) {
      std::string full = (dir == "/" ? "" : dir) + "/" + std::string(name);
      struct stat st;
      if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
      if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    names.emplace_back(name);
  }
  return names;
}

}  // namespace

int DeleteByPattern(std::string_view pattern) {
  std::string dir, last;
  SplitPattern(pattern, dir, last);
  if (last.empty() || HasNul(pattern)) return 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  // By the name within the listed directory: no walk of its path per file.
  const int count = UnlinkAll(dirfd(d), FilesToDelete(d, dir, last));
  closedir(d);
  return count;
}

void BackgroundDeletion::Start(std::string_view pattern) {
  Wait();
  std::string dir, last;
  SplitPattern(pattern, dir, last);
  if (last.empty() || HasNul(pattern)) return;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names = FilesToDelete(d, dir, last);
  try {
    thread_ = QuietThread([d, names] {
      UnlinkAll(dirfd(d), names);
      closedir(d);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the files go now.
    UnlinkAll(dirfd(d), names);
    closedir(d);
  }
}

void BackgroundDeletion::Wait() {
  if (thread_.joinable()) thread_.join();
}

std::string CurrentDir() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) {
      buffer.resize(buffer.find('\0'));
      if (buffer.size() > 1 && buffer.back() == '/') buffer.pop_back();
      return buffer;
    }
    if (errno != ERANGE) ThrowErrno("current directory");
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

constexpr int HELD_FD_FLOOR = 100;

}  // namespace

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

DirectoryLock::Result DirectoryLock::Take(const std::string& dir, std::string& error) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return UNSUPPORTED;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return HELD_ELSEWHERE;
    error = std::strerror(err);
    return UNSUPPORTED;
  }
  // Held for the whole run: moved out of the low numbers, where a host's
  // "fd:N" names the caller's line, so that a descriptor the host failed to
  // pass is never mistaken for this directory.
  int high = fcntl(fd, F_DUPFD_CLOEXEC, HELD_FD_FLOOR);
  if (high >= 0) {
    ::close(fd);
    fd = high;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return LOCKED;
}

DirectoryGuard::~DirectoryGuard() {
  if (!home_.empty()) ChangeDir(home_);
}

int ChangeDir(std::string_view path) {
  if (path.empty()) return ERR_PATH_NOT_FOUND;
  if (HasNul(path)) return ERR_BAD_FILE_NAME;
  std::string host = HostPath(path);
  if (::chdir(host.c_str()) == 0) return 0;
  return errno == ENOENT ? ERR_PATH_NOT_FOUND : DosErrorFromErrno(errno);
}

int MakeDir(std::string_view path) {
  if (path.empty()) return ERR_PATH_NOT_FOUND;
  if (HasNul(path)) return ERR_BAD_FILE_NAME;
  std::string host = HostPathForCreate(path);
  if (::mkdir(host.c_str(), 0777) == 0) return 0;
  return errno == ENOENT ? ERR_PATH_NOT_FOUND : DosErrorFromErrno(errno);
}

std::vector<std::string> SplitTextLines(std::string_view text) {
  // Ctrl-Z is the DOS end-of-file mark that DOS editors leave behind.
  text = text.substr(0, text.find('\x1a'));
  std::vector<std::string> lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::vector<std::string> ReadTextLines(std::string_view path, Sharing sharing) {
  DosFile file = DosFile::Open(path, Access::Read, sharing);
  std::string text;
  char buffer[65536];
  int64_t offset = 0;
  for (;;) {
    size_t got = file.ReadAt(offset, buffer, sizeof buffer);
    if (got == 0) break;
    text.append(buffer, got);
    offset += int64_t(got);
  }
  return SplitTextLines(text);
}

}  // namespace platform

// DOS file services: opens with sharing modes, byte-range locks, directory
// search, deletion by pattern, current directory.
//
// Sharing is emulated with open-file-description locks (F_OFD_SETLK) on a
// sentinel byte far beyond any data: an open for writing takes a shared lock
// on it, an open that denies writing takes an exclusive lock, and a conflict
// is the sharing error 70. Opens for reading only take nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

class Clock;

enum class Access { Read, Write, ReadWrite };

enum class Sharing {
  Compatible,  // no sharing lock at all (single-node mode)
  DenyNone,    // others may read and write
  DenyWrite,   // others may read, no other writer
};

// An open file. Closes itself; every failure throws DosError.
class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Opens `path` (a DOS or host path text). With `create`, a missing file is
  // created (last component upper case); otherwise a missing file is error 53.
  static DosFile Open(std::string_view path, Access access, Sharing sharing, bool create = false);
  // Opens or creates a file of the program's own directory, its name in
  // upper case, without a search of the directory (see
  // HostPathInOwnDirectory).
  static DosFile CreateInOwnDirectory(std::string_view path, Access access, Sharing sharing);
  // Opens or creates the file at a host path exactly as given: no drive
  // mapping, no case-blind search (for a directory already mapped once).
  static DosFile CreateAtHostPath(const std::string& hostPath, Access access, Sharing sharing);
  // Creates the file at a host path as CreateAtHostPath does, but only when
  // nothing is there yet: a file left not open when the name exists.
  static DosFile CreateNewAtHostPath(const std::string& hostPath, Access access, Sharing sharing);
  // A file at a host path, empty, for writing: made new as a rule (a work
  // directory is emptied before it is used); only a left-over file is
  // opened again and cut.
  static DosFile CreateFreshAtHostPath(const std::string& hostPath);

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& HostName() const { return hostPath_; }

  // Reads up to n bytes at offset; returns the count read (short at the end).
  size_t ReadAt(int64_t offset, void* buffer, size_t n);
  // The same, content with `least` of the n bytes: a read that got at least
  // those is not repeated for the rest (a read-ahead that would only learn
  // where the file ends costs no second call).
  size_t ReadAt(int64_t offset, void* buffer, size_t least, size_t n);
  // Writes all n bytes at offset (the file grows as needed).
  void WriteAt(int64_t offset, const void* buffer, size_t n);
  // Appends all n bytes at the end of the file; when the write fails, what
  // went out of it is taken back (unless another writer appended since).
  void Append(const void* buffer, size_t n);
  // WriteAt that leaves the file as it was when the write fails: the bytes
  // it overwrote are put back and the file is cut to its old length before
  // the error is thrown. A record written this way is whole or as before.
  void WriteAtOrRestore(int64_t offset, const void* buffer, size_t n);
  int64_t Size() const;
  void Truncate(int64_t length);
  // Makes what was written durable (fsync).
  void Sync();
  // True while the file's path still names this open file: false once
  // another program has renamed a new file over it, or removed it.
  bool StillAtPath() const;

  // Byte-range write lock. A conflict throws error 70 at once, or (with a
  // clock) after waiting up to waitSeconds for the holder: with the real
  // clock a blocking wait that ends the moment the range is free, with
  // another clock a retry every few milliseconds of that clock.
  void LockRange(int64_t offset, int64_t length);
  void LockRange(int64_t offset, int64_t length, double waitSeconds, Clock& clock);
  void UnlockRange(int64_t offset, int64_t length);

  void Close();

 private:
  enum class OpenMode {
    Existing,         // a missing file is an error
    ExistingOrNone,   // a missing file (or directory) gives a file not open
    Create,           // a missing file is created
    CreateNewOrNone,  // only a missing file is created; else a file not open
  };
  static DosFile OpenHost(std::string_view path, const std::string& host, Access access,
                          Sharing sharing, OpenMode mode);

  int fd_ = -1;
  std::string hostPath_;
};

// Test builds only: a hook that sees every write of a DosFile before it is
// made (the descriptor, the file's host path, the offset, the bytes, the
// file's length) and returns how many of the bytes may be written; when
// that is fewer than all, those are written and the write fails with "no
// space" (ENOSPC). The programs never set one; the test support's fault
// rules do.
struct PendingWrite {
  int fd;
  const std::string& hostPath;
  int64_t offset;
  const void* bytes;
  size_t n;
  int64_t fileLength;
};
using WriteFaultHook = size_t (*)(const PendingWrite& write);
void SetWriteFaultHook(WriteFaultHook hook);

// Renames `from` over `to` (both host paths) in one step, so that `to` is
// the old file or the new one, never a mix; then makes the rename durable.
void ReplaceFile(const std::string& from, const std::string& to);

// DOS find-first for normal files (no directories): true when one exists.
bool FileExists(std::string_view path);

struct FoundFile {
  std::string name;  // name as stored on disk
  std::string date;  // MM-DD-YY, local time of last modification
  std::string time;  // HH:MM
  int64_t size = 0;
};

// Directory search: `pattern` is a DOS path whose last component may hold
// "*" and "?" ("*.*" matches every file). Matching ignores ASCII case.
// Returns normal files only, sorted by name.
std::vector<FoundFile> FindFiles(std::string_view pattern);

// Deletes every normal file matching the pattern; returns the count deleted.
int DeleteByPattern(std::string_view pattern);

// DeleteByPattern on a thread of its own: the directory is listed at Start,
// and only the files listed then are deleted. Wait, the next Start or the
// destructor lets the deletions finish.
class BackgroundDeletion {
 public:
  BackgroundDeletion() = default;
  ~BackgroundDeletion() { Wait(); }
  BackgroundDeletion(const BackgroundDeletion&) = delete;
  BackgroundDeletion& operator=(const BackgroundDeletion&) = delete;
  void Start(std::string_view pattern);
  void Wait();

 private:
  std::thread thread_;
};

// Current directory (host path, no trailing "/").
std::string CurrentDir();
// Changes the current directory; returns 0 or a DOS error number.
int ChangeDir(std::string_view path);
// Makes a directory; returns 0 or a DOS error number.
int MakeDir(std::string_view path);

// Goes back to `home` on every way out of its scope (a return, an error or
// an ending thrown through it), whatever directory was entered meanwhile.
class DirectoryGuard {
 public:
  explicit DirectoryGuard(std::string home) : home_(std::move(home)) {}
  ~DirectoryGuard();
  DirectoryGuard(const DirectoryGuard&) = delete;
  DirectoryGuard& operator=(const DirectoryGuard&) = delete;
  // Enters `dir`; returns 0 or a DOS error number.
  int Enter(std::string_view dir) { return ChangeDir(dir); }

 private:
  std::string home_;
};

// An exclusive lock on a directory for as long as the object lives; the
// kernel drops it when the process ends, however it ends. It sits on the
// directory itself, so nothing that is written into, deleted from or
// renamed inside the directory can undo it. Not inherited by children.
class DirectoryLock {
 public:
  enum Result { LOCKED, HELD_ELSEWHERE, UNSUPPORTED };
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  // Takes the lock on the host directory `dir` without waiting. UNSUPPORTED
  // (the directory cannot be opened, or its file system takes no such lock)
  // leaves the system's error text in `error`.
  Result Take(const std::string& dir, std::string& error);
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Reads a whole file's text lines. A line ends at CR LF, LF or a lone CR; a
// final line without an end is still a line; a Ctrl-Z (the DOS end-of-file
// mark) ends the text. Bytes are kept as they are (NULs included). Throws
// DosError when the file cannot be opened.
std::vector<std::string> ReadTextLines(std::string_view path,
                                       Sharing sharing = Sharing::Compatible);

// Splits text into lines by the same rule as ReadTextLines.
std::vector<std::string> SplitTextLines(std::string_view text);

}  // namespace platform

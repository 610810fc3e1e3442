// Checking and unpacking a caller's archive with libzip.
#include "tools/unzip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace pkunzip {

namespace {

// Deflate packs ordinary text 3 to 10 times, rarely above 100; only an entry
// above RATIO_FLOOR bytes is judged by its ratio.
constexpr uint64_t MAX_RATIO = 200;
constexpr uint64_t RATIO_FLOOR = 1ull << 20;
constexpr size_t MAX_NAME = 255;
// Files are unpacked under this prefix first; no stored name may use it.
constexpr std::string_view TEMP_PREFIX = ".PKUNZIP.";

// One file to write: where it comes from and the name it gets.
struct Member {
  zip_uint64_t index;
  std::string name;  // flat name in the destination
  uint64_t size;
  time_t mtime;
  std::string temp;  // temporary name while unpacking
};

// A stored name as it may be shown in a message: control bytes as \xNN.
std::string Shown(std::string_view name) {
  std::string out;
  for (char byte : name) {
    const auto c = uint8_t(byte);
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

// A file descriptor closed when its owner goes, on every way out; Close
// reports the error of a close the caller must check (a file written).
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }
  // 0, or the errno of the failed close.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

struct ArchiveCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
  void operator()(zip_file_t* in) const { zip_fclose(in); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

std::string ArchiveError(zip_t* za) {
  return zip_error_strerror(zip_get_error(za));
}

Archive OpenArchive(const std::string& archive) {
  std::string host = platform::HostPath(archive);
  int code = 0;
  zip_t* za = zip_open(host.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!za) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw Failure{"cannot open the archive: " + text};
  }
  return Archive(za);
}

// The flat name a stored name unpacks to; "" for a directory entry. Throws
// for a name that must not be unpacked at all.
std::string FlatName(std::string_view stored) {
  auto refuse = [&](const char* why) {
    return Failure{"refused entry \"" + Shown(stored) + "\": " + why};
  };
  if (stored.empty()) throw refuse("empty name");
  for (char c : stored)
    if (uint8_t(c) < 0x20 || c == 0x7f) throw refuse("control character in the name");
  if (stored[0] == '/' || stored[0] == '\\') throw refuse("absolute name");
  if (stored.size() >= 2 && stored[1] == ':') throw refuse("name with a drive");
  std::string_view rest = stored;
  std::string_view last;  // the part after the last separator
  for (;;) {
    size_t cut = rest.find_first_of("/\\");
    last = rest.substr(0, cut);
    if (last == "..") throw refuse("name climbs out of the destination");
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (last.empty()) return {};  // a directory entry
  if (last == ".") throw refuse("no file name");
  if (last.size() > MAX_NAME) throw refuse("name too long");
  if (last.starts_with(TEMP_PREFIX)) throw refuse("name reserved for unpacking");
  return std::string(last);
}

// Checks one entry's kind; false for a directory entry (skipped).
bool IsRegularFile(zip_t* za, zip_uint64_t index, const std::string& stored) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &system, &attributes) != 0)
    throw Failure{"cannot read entry \"" + Shown(stored) + "\": " + ArchiveError(za)};
  if (system != ZIP_OPSYS_UNIX) return true;
  mode_t mode = mode_t(attributes >> 16);
  if ((mode & S_IFMT) == 0 || S_ISREG(mode)) return true;
  if (S_ISDIR(mode)) return false;
  throw Failure{"refused entry \"" + Shown(stored) +
                "\": " + (S_ISLNK(mode) ? "symbolic link" : "not a regular file")};
}

// Every entry checked and the files to write listed, before anything is written.
std::vector<Member> CheckArchive(zip_t* za, const UnzipCommand& command) {
  zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) throw Failure{"cannot read the archive: " + ArchiveError(za)};
  if (uint64_t(count) > MAX_ENTRIES)
    throw Failure{"refused: " + std::to_string(count) + " entries, at most " +
                  std::to_string(MAX_ENTRIES) + " are accepted"};
  std::vector<Member> members;
  std::set<std::string> names;  // upper-cased: DOS names are case-blind
  uint64_t total = 0;
  for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0)
      throw Failure{"cannot read entry " + std::to_string(i) + ": " + ArchiveError(za)};
    std::string stored = st.name ? st.name : "";
    std::string flat = FlatName(stored);
    bool isFile = IsRegularFile(za, i, stored);
    if (flat.empty() || !isFile) {
      if (isFile && st.size > 0)
        throw Failure{"refused entry \"" + Shown(stored) + "\": directory entry holding data"};
      continue;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      throw Failure{"refused entry \"" + Shown(stored) + "\": encrypted"};
    if (!names.insert(platform::UpperAscii(flat)).second)
      throw Failure{"refused entry \"" + Shown(stored) + "\": a second file named " + flat};
    if (st.size > command.limit - total)
      throw Failure{"refused: unpacks to more than " + std::to_string(command.limit) +
                    " bytes (the limit)"};
    total += st.size;
    if (st.size > RATIO_FLOOR && st.size / MAX_RATIO > st.comp_size)
      throw Failure{"refused entry \"" + Shown(stored) + "\": packed " +
                    std::to_string(st.comp_size) + " bytes unpack to " + std::to_string(st.size) +
                    " (a zip bomb)"};
    members.push_back({i, flat, st.size, st.mtime, {}});
  }
  if (members.empty()) throw Failure{"the archive holds no files"};
  return members;
}

// The destination directory, opened so that every name is resolved inside it.
Fd OpenDestination(const std::string& destDir) {
  std::string host = platform::HostPath(destDir);
  Fd dir(open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0)
    throw Failure{"cannot open destination " + destDir + ": " + std::strerror(errno)};
  return dir;
}

// What the destination already holds under the names: an existing file only
// with -O, a directory never.
void CheckDestination(int dirFd, const std::vector<Member>& members, bool overwrite) {
  for (const Member& m : members) {
    struct stat st;
    if (fstatat(dirFd, m.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode))
      throw Failure{"cannot write " + m.name + ": a directory of that name exists"};
    if (!overwrite) throw Failure{m.name + " exists (use -O to overwrite)"};
  }
}

// Unpacks one entry into a new temporary file in the destination.
void UnpackMember(zip_t* za, int dirFd, Member& m) {
  static unsigned serial = 0;
  std::string temp =
      std::string(TEMP_PREFIX) + std::to_string(getpid()) + "." + std::to_string(serial++);
  Fd out(openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0) throw Failure{"cannot write " + m.name + ": " + std::strerror(errno)};
  m.temp = temp;
  auto fail = [&](const std::string& why) {
    return Failure{"cannot unpack " + m.name + ": " + why};
  };
  Entry in(zip_fopen_index(za, m.index, 0));
  if (!in) throw fail(ArchiveError(za));
  static char buffer[1 << 16];
  uint64_t written = 0;
  for (;;) {
    zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
    if (n < 0) throw fail(zip_error_strerror(zip_file_get_error(in.get())));
    if (n == 0) break;
    written += uint64_t(n);
    if (written > m.size) throw fail("more data than the archive declares");
    for (zip_int64_t done = 0; done < n;) {
      ssize_t w = write(out.get(), buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) throw fail(std::strerror(errno));
      done += w;
    }
  }
  // Closing the entry checks its checksum.
  if (zip_fclose(in.release()) != 0) throw fail("checksum or format error");
  if (written != m.size) throw fail("less data than the archive declares");
  timespec times[2] = {{0, UTIME_OMIT}, {m.mtime, 0}};
  futimens(out.get(), times);
  if (int error = out.Close())
    throw Failure{"cannot write " + m.name + ": " + std::strerror(error)};
}

void RemoveTemporaries(int dirFd, const std::vector<Member>& members) {
  for (const Member& m : members)
    if (!m.temp.empty()) unlinkat(dirFd, m.temp.c_str(), 0);
}

}  // namespace

void ExtractArchive(const UnzipCommand& command, std::FILE* progress) {
  Archive za = OpenArchive(command.archive);
  std::vector<Member> members = CheckArchive(za.get(), command);
  const Fd dir = OpenDestination(command.destDir);
  try {
    CheckDestination(dir.get(), members, command.overwrite);
    for (Member& m : members) UnpackMember(za.get(), dir.get(), m);
    // Renaming replaces whatever the name held (a symlink included) without
    // following it.
    for (Member& m : members) {
      if (renameat(dir.get(), m.temp.c_str(), dir.get(), m.name.c_str()) != 0)
        throw Failure{"cannot write " + m.name + ": " + std::strerror(errno)};
      m.temp.clear();
      if (progress) std::fprintf(progress, "  Inflating: %s\n", m.name.c_str());
    }
  } catch (...) {
    RemoveTemporaries(dir.get(), members);
    throw;
  }
}

}  // namespace pkunzip

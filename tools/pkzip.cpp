// PKZIP: the archiver the door runs to pack a mail packet.
//
//   PKZIP [-A] [-ex|-en|-ef|-es|-e0] ARCHIVE @LISTFILE | FILE...
//
// Adds the files (or the files listed one per line in LISTFILE) to ARCHIVE,
// creating it when it does not exist. Names are stored without directories;
// a stored name equal to an added one ignoring case is replaced. -ex packs
// best, -es fastest, -e0 stores; the default is -en. An archive name without
// an extension gets ".ZIP". Path texts may be DOS paths (drive letters,
// backslashes, any case), as the door's own files name them.
//
// Either every file is added or the archive stays as it was. Exit status 0
// on success, 1 when a file or the archive fails (the message on stderr names
// it), 2 for a wrong command line. The names added go to stdout.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/paths.h"
#include "platform/program_options.h"
#include "tools/piece_deflate.h"

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

struct ZipCommand {
  std::string archive;
  std::string listFile;  // empty: the files are named on the command line
  std::vector<std::string> files;
  int method = ZIP_CM_DEFLATE;
  int level = 6;
};

struct Failure {
  int status;
  std::string message;
};

constexpr platform::ProgramInfo PKZIP_INFO = {
    "PKZIP",
    "PKZIP [-A] [-ex|-en|-ef|-es|-e0] ARCHIVE @LISTFILE | FILE...\n"
    "  -A   add files to the archive (replacing stored files of the same name)\n"
    "  -ex  best compression   -en normal   -ef fast   -es fastest   -e0 store\n"};

void Usage() {
  std::fprintf(stderr, "usage: %s", std::string(PKZIP_INFO.usage).c_str());
}

// Sets the compression from one "-e" option; false when it is not one.
bool TakeCompressionOption(std::string_view option, ZipCommand& command) {
  if (option.size() != 3) return false;
  switch (option[2]) {
    case 'x':
    case 'X':
      command.level = 9;
      break;
    case 'n':
    case 'N':
      command.level = 6;
      break;
    case 'f':
    case 'F':
      command.level = 3;
      break;
    case 's':
    case 'S':
      command.level = 1;
      break;
    case '0':
      command.method = ZIP_CM_STORE;
      command.level = 0;
      break;
    default:
      return false;
  }
  return true;
}

bool ParseCommandLine(int argc, char** argv, ZipCommand& command) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!optionsEnd && arg == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && command.archive.empty() && arg.size() > 1 && arg[0] == '-') {
      if (arg == "-a" || arg == "-A") continue;
      if ((arg[1] == 'e' || arg[1] == 'E') && TakeCompressionOption(arg, command)) continue;
      std::fprintf(stderr, "PKZIP: unknown option %s\n", argv[i]);
      return false;
    } else if (command.archive.empty()) {
      command.archive = std::string(arg);
    } else if (arg.size() > 1 && arg[0] == '@') {
      if (!command.listFile.empty()) {
        std::fputs("PKZIP: only one list file may be given\n", stderr);
        return false;
      }
      command.listFile = std::string(arg.substr(1));
    } else {
      command.files.emplace_back(arg);
    }
  }
  if (command.archive.empty() || (command.listFile.empty() && command.files.empty())) {
    std::fputs("PKZIP: an archive and the files to add are needed\n", stderr);
    return false;
  }
  return true;
}

// The last component of a DOS or host path text.
std::string StoredName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // "C:FILE.DAT": a drive with no directory.
  if (slash == std::string_view::npos && name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  return std::string(name);
}

std::string WithDefaultExtension(const std::string& archive) {
  return StoredName(archive).find('.') == std::string::npos ? archive + ".ZIP" : archive;
}

// The list file's lines: CR LF or LF ends a line, blanks around a name are
// dropped, empty lines are skipped and a DOS end-of-file mark ends the list.
std::vector<std::string> ReadListFile(const std::string& listFile) {
  std::string host = platform::HostPath(listFile);
  std::ifstream in(host, std::ios::binary);
  if (!in)
    throw Failure{EXIT_FAILED, "cannot read list file " + listFile + ": " + std::strerror(errno)};
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    size_t eof = line.find('\x1a');
    bool last = eof != std::string::npos;
    if (last) line.erase(eof);
    size_t begin = line.find_first_not_of(" \t\r");
    size_t end = line.find_last_not_of(" \t\r");
    if (begin != std::string::npos) names.push_back(line.substr(begin, end - begin + 1));
    if (last) break;
  }
  if (in.bad()) throw Failure{EXIT_FAILED, "cannot read list file " + listFile};
  return names;
}

// A file to add: its host path and, for a small one, its bytes, read while
// it is checked (a packet of hundreds of small index files then costs no
// second opening of each one). Larger files are read by libzip as it packs.
struct Member {
  std::string host;
  bool held = false;
  std::string bytes;
  struct stat st {};
  // A held file that deflate would not shrink is stored; one it shrinks
  // keeps its deflated bytes and the CRC of its own (which are let go).
  bool store = false;
  bool deflated = false;
  std::string packed;
  uint32_t crc = 0;
};

constexpr off_t HELD_MEMBER_LIMIT = 16 * 1024;
constexpr off_t HELD_TOTAL_LIMIT = 256 * 1024;

// The directory of the files being checked, open once for all of them: a
// list of hundreds of files in one directory then costs no walk of the
// directory's path for each one.
class ListedDirectory {
 public:
  ListedDirectory() = default;
  ~ListedDirectory() {
    if (fd_ >= 0) close(fd_);
  }
  ListedDirectory(const ListedDirectory&) = delete;
  ListedDirectory& operator=(const ListedDirectory&) = delete;

  // The directory to look `host` up in and its name there: the directory
  // of the last file when it is the same, else `host` as it stands.
  int At(const std::string& host, const char*& name) {
    name = host.c_str();
    const size_t slash = host.rfind('/');
    if (slash == std::string::npos || slash == 0) return AT_FDCWD;
    const std::string_view dir(host.data(), slash);
    if (dir != dir_) {
      if (fd_ >= 0) close(fd_);
      dir_.assign(dir);
      fd_ = open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd_ < 0) return AT_FDCWD;
    name = host.c_str() + slash + 1;
    return fd_;
  }

 private:
  std::string dir_;
  int fd_ = -1;
};

// The files to add, each checked to be a readable regular file before the
// archive is touched.
std::vector<Member> CheckedMembers(const std::vector<std::string>& names) {
  std::vector<Member> members;
  ListedDirectory directory;
  off_t held = 0;
  for (const std::string& name : names) {
    Member m;
    auto fail = [&](const std::string& why) {
      return Failure{EXIT_FAILED, "cannot add " + name + ": " + why};
    };
    // The name as written is looked at first (a list of host paths then
    // costs one stat a file); only one not there as written is searched for
    // case-blind. Only a regular file is opened (a device or a FIFO never is).
    m.host = platform::DirectHostPath(name);
    const char* at = nullptr;
    int dir = directory.At(m.host, at);
    if (fstatat(dir, at, &m.st, 0) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) throw fail(std::strerror(errno));
      m.host = platform::HostPath(name);
      dir = directory.At(m.host, at);
      if (fstatat(dir, at, &m.st, 0) != 0) throw fail(std::strerror(errno));
    }
    if (!S_ISREG(m.st.st_mode)) throw fail("not a regular file");
    int fd = openat(dir, at, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw fail(std::strerror(errno));
    if (m.st.st_size <= HELD_MEMBER_LIMIT && held + m.st.st_size <= HELD_TOTAL_LIMIT) {
      m.bytes.resize(size_t(m.st.st_size));
      size_t got = 0;
      while (got < m.bytes.size()) {
        ssize_t n = read(fd, m.bytes.data() + got, m.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
      }
      // Held only when read whole as the check saw it; else libzip reads it.
      m.held = got == m.bytes.size();
      if (m.held) held += m.st.st_size;
    }
    close(fd);
    if (StoredName(name).empty()) throw fail("no file name");
    members.push_back(std::move(m));
  }
  return members;
}

std::string ArchiveError(zip_t* za) {
  return zip_error_strerror(zip_get_error(za));
}

// The archive file as libzip reads and writes it: the file itself, and a
// new file beside it (made with mkstemp) that replaces it at the commit, so
// a failure leaves the old archive as it was. libzip's own file source names
// its new file with OpenSSL's random numbers, which makes every run load and
// start libcrypto; writes are also gathered here into large pieces.
struct ArchiveFile {
  // Writes are gathered up to this much (a pwrite each, not one for every
  // piece libzip writes).
  static constexpr size_t PENDING_LIMIT = 64 * 1024;

  std::string path;  // host path
  int in = -1;       // the archive as it is, for reading; -1 when there is none
  struct stat st {};
  zip_uint64_t readAt = 0;
  std::string temp;
  int out = -1;
  zip_uint64_t writeAt = 0, written = 0;  // position, and the length so far
  std::string pending;                    // bytes from pendingAt on, not yet written
  zip_uint64_t pendingAt = 0;
  zip_error_t error;

  ArchiveFile() { zip_error_init(&error); }
  ~ArchiveFile() {
    if (in >= 0) close(in);
    if (out >= 0) {
      close(out);
      unlink(temp.c_str());
    }
    zip_error_fini(&error);
  }

  zip_int64_t Fail(int zipError, int systemError) {
    zip_error_set(&error, zipError, systemError);
    return -1;
  }

  bool Flush() {
    size_t done = 0;
    while (done < pending.size()) {
      ssize_t n =
          pwrite(out, pending.data() + done, pending.size() - done, off_t(pendingAt + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += size_t(n);
    }
    pendingAt += pending.size();
    pending.clear();
    return true;
  }

  zip_int64_t Write(const void* data, zip_uint64_t n) {
    // Bytes that continue or overwrite the pending piece join it; others
    // start a new one.
    if (writeAt < pendingAt || writeAt > pendingAt + pending.size()) {
      if (!Flush()) return Fail(ZIP_ER_WRITE, errno);
      pendingAt = writeAt;
    }
    const size_t at = size_t(writeAt - pendingAt);
    if (at + n > pending.size()) pending.resize(at + size_t(n));
    std::memcpy(pending.data() + at, data, size_t(n));
    writeAt += n;
    written = std::max(written, writeAt);
    if (pending.size() >= PENDING_LIMIT && !Flush()) return Fail(ZIP_ER_WRITE, errno);
    return zip_int64_t(n);
  }

  zip_int64_t BeginWrite() {
    temp = path + ".XXXXXX";
    out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) return Fail(ZIP_ER_TMPOPEN, errno);
    // The new archive gets the old one's mode, or a new file's.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(out, in >= 0 ? (st.st_mode & 07777) : (0666 & ~mask));
    writeAt = written = pendingAt = 0;
    pending.clear();
    pending.reserve(2 * PENDING_LIMIT);
    return 0;
  }

  zip_int64_t CommitWrite() {
    if (!Flush()) return Fail(ZIP_ER_WRITE, errno);
    int failed = close(out) != 0 ? errno : 0;
    out = -1;
    if (failed != 0 || rename(temp.c_str(), path.c_str()) != 0) {
      int err = failed != 0 ? failed : errno;
      unlink(temp.c_str());
      return Fail(failed != 0 ? ZIP_ER_WRITE : ZIP_ER_RENAME, err);
    }
    return 0;
  }

  zip_int64_t RollbackWrite() {
    if (out >= 0) {
      close(out);
      out = -1;
      unlink(temp.c_str());
    }
    return 0;
  }
};

zip_int64_t ArchiveCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* a = static_cast<ArchiveFile*>(state);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE,
          ZIP_SOURCE_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
          ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT: {
      // libzip takes a read error with ENOENT as "no archive yet".
      if (a->in < 0) return a->Fail(ZIP_ER_READ, ENOENT);
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = zip_uint64_t(a->st.st_size);
      st->mtime = a->st.st_mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(*st);
    }
    case ZIP_SOURCE_OPEN:
      if (a->in < 0) return a->Fail(ZIP_ER_READ, ENOENT);
      a->readAt = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      ssize_t n;
      do n = pread(a->in, data, size_t(len), off_t(a->readAt));
      while (n < 0 && errno == EINTR);
      if (n < 0) return a->Fail(ZIP_ER_READ, errno);
      a->readAt += zip_uint64_t(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t at = zip_source_seek_compute_offset(a->readAt, zip_uint64_t(a->st.st_size), data,
                                                      len, &a->error);
      if (at < 0) return -1;
      a->readAt = zip_uint64_t(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return zip_int64_t(a->readAt);
    case ZIP_SOURCE_BEGIN_WRITE:
      return a->BeginWrite();
    case ZIP_SOURCE_WRITE:
      return a->Write(data, len);
    case ZIP_SOURCE_SEEK_WRITE: {
      zip_int64_t at = zip_source_seek_compute_offset(a->writeAt, a->written, data, len, &a->error);
      if (at < 0) return -1;
      a->writeAt = zip_uint64_t(at);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return zip_int64_t(a->writeAt);
    case ZIP_SOURCE_COMMIT_WRITE:
      return a->CommitWrite();
    case ZIP_SOURCE_ROLLBACK_WRITE:
      return a->RollbackWrite();
    case ZIP_SOURCE_REMOVE:
      if (unlink(a->path.c_str()) != 0) return a->Fail(ZIP_ER_REMOVE, errno);
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&a->error, data, len);
    case ZIP_SOURCE_FREE:
      delete a;
      return 0;
    default:
      return a->Fail(ZIP_ER_OPNOTSUPP, 0);
  }
}

zip_t* OpenArchive(const std::string& archive, const std::string& host) {
  auto fail = [&](zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return Failure{EXIT_FAILED, "cannot open archive " + archive + ": " + text};
  };
  auto* file = new ArchiveFile;
  file->path = host;
  file->in = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing archive is a new one: one that cannot be read is an error,
  // never replaced.
  if (file->in < 0 && errno != ENOENT) {
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, ZIP_ER_OPEN, errno);
    delete file;
    throw fail(&error);
  }
  if (file->in >= 0 && (fstat(file->in, &file->st) != 0 || !S_ISREG(file->st.st_mode))) {
    zip_error_t error;
    zip_error_init_with_code(&error, S_ISDIR(file->st.st_mode) ? ZIP_ER_OPEN : ZIP_ER_NOZIP);
    delete file;
    throw fail(&error);
  }
  // An empty file (the door makes one when it tests for an old packet) is
  // taken as an empty archive.
  const bool empty = file->in >= 0 && file->st.st_size == 0;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(ArchiveCallback, file, &error);
  if (!source) {
    delete file;
    throw fail(&error);
  }
  zip_t* za = zip_open_from_source(source, ZIP_CREATE | (empty ? ZIP_TRUNCATE : 0), &error);
  if (!za) {
    zip_source_free(source);  // frees the file as well
    throw fail(&error);
  }
  zip_error_fini(&error);
  return za;
}

// The archive's entries by name in upper case (names match ignoring case),
// kept as members are added: a packet of hundreds of files costs no search
// of the whole directory per file.
using StoredNames = std::unordered_map<std::string, zip_uint64_t>;

StoredNames ReadStoredNames(zip_t* za) {
  StoredNames names;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i)
    if (const char* name = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW))
      names.emplace(platform::UpperAscii(name), zip_uint64_t(i));
  return names;
}

// One deflate stream for every small file, reset between them, so a file
// costs no allocation; ended once the small files are done, so that the
// packing of large ones has its memory.
class SmallFileStream {
 public:
  explicit SmallFileStream(int level) : level_(level) {}
  ~SmallFileStream() {
    if (ready_) deflateEnd(&stream_);
  }
  SmallFileStream(const SmallFileStream&) = delete;
  SmallFileStream& operator=(const SmallFileStream&) = delete;
  // The stream, made with the first file and reset for each next one;
  // nullptr when none is to be had.
  z_stream* Fresh() {
    if (ready_) return deflateReset(&stream_) == Z_OK ? &stream_ : nullptr;
    ready_ = deflateInit2(&stream_, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return ready_ ? &stream_ : nullptr;
  }

 private:
  int level_;
  z_stream stream_{};
  bool ready_ = false;
};

// Deflates a held file when that makes it smaller, and keeps the deflated
// bytes for the archive: a small file is deflated once, here, and stored
// when deflate would not shrink it.
void DeflateIfSmaller(Member& member, SmallFileStream& small) {
  const std::string& bytes = member.bytes;
  if (bytes.empty()) {
    member.store = true;
    return;
  }
  z_stream* found = small.Fresh();
  if (!found) return;  // no stream to be had: libzip deflates it
  z_stream& stream = *found;
  // Output one byte short of the input: a stream that does not end in it
  // does not shrink the file.
  std::string out(bytes.size() - 1, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = uInt(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
    member.store = true;
    return;
  }
  out.resize(out.size() - stream.avail_out);
  member.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
  member.packed = std::move(out);
  member.deflated = true;
  std::string().swap(member.bytes);
}

// A member handed to libzip deflated already, so that libzip copies it into
// the archive as it comes: a large file packed in pieces side by side
// (PieceDeflate) as libzip reads it, or a small file deflated before
// (DeflateIfSmaller). libzip takes its length and CRC from here once it has
// all of it.
constexpr off_t PIECES_FROM = 2 * off_t(tools::PieceDeflate::LEAST_PIECE);

struct PackedMember {
  struct stat st {};
  int level = 6;
  // A large file: its path, and while libzip reads it, the file and its
  // packing.
  std::string host;
  int fd = -1;
  std::unique_ptr<tools::PieceDeflate> deflate;
  // A small file: its deflated bytes (the member's own), how far libzip has
  // read them and the file's CRC.
  const std::string* packed = nullptr;
  size_t at = 0;
  uint32_t crc = 0;
  zip_error_t error;

  PackedMember() { zip_error_init(&error); }
  ~PackedMember() {
    if (fd >= 0) close(fd);
    zip_error_fini(&error);
  }
  PackedMember(const PackedMember&) = delete;
  PackedMember& operator=(const PackedMember&) = delete;
  zip_int64_t Fail(int zipError, int systemError) {
    zip_error_set(&error, zipError, systemError);
    return -1;
  }
  zip_int64_t Open() {
    if (packed) {
      at = 0;
      return 0;
    }
    if (fd >= 0) close(fd);
    fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(ZIP_ER_OPEN, errno);
    deflate = std::make_unique<tools::PieceDeflate>(fd, uint64_t(st.st_size), level,
                                                    tools::PackingThreads());
    return 0;
  }
  zip_int64_t Read(char* to, size_t length) {
    if (packed) {
      const size_t n = std::min(length, packed->size() - at);
      std::memcpy(to, packed->data() + at, n);
      at += n;
      return zip_int64_t(n);
    }
    if (!deflate) return Fail(ZIP_ER_INTERNAL, 0);
    const int64_t n = deflate->Read(to, length);
    if (n < 0) return Fail(deflate->Error() != 0 ? ZIP_ER_READ : ZIP_ER_ZLIB, deflate->Error());
    return n;
  }
  void Stat(zip_stat_t& out) const {
    zip_stat_init(&out);
    out.comp_method = ZIP_CM_DEFLATE;
    out.mtime = st.st_mtime;
    out.valid |= ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME | ZIP_STAT_SIZE;
    out.size = zip_uint64_t(st.st_size);
    if (packed) {
      out.comp_size = packed->size();
      out.crc = crc;
      out.valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
    } else if (deflate && deflate->Done()) {
      out.size = deflate->Size();
      out.comp_size = deflate->Packed();
      out.crc = deflate->Crc();
      out.valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
    }
  }
  // What libzip says of a file it reads and deflates itself: made on Unix
  // with the file's mode, and the deflate level in the header's option bits
  // (fast, normal or maximum).
  void Attributes(zip_file_attributes_t& out) const {
    out.valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES |
                 ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
    out.host_system = ZIP_OPSYS_UNIX;
    out.external_file_attributes = zip_uint32_t(st.st_mode & 0xFFFF) << 16;
    out.version_needed = 20;
    out.general_purpose_bit_mask = 0x0006;
    out.general_purpose_bit_flags = level < 3 ? 4 : level > 7 ? 2 : 0;
  }
};

zip_int64_t PackedCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* m = static_cast<PackedMember*>(state);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    case ZIP_SOURCE_OPEN:
      return m->Open();
    case ZIP_SOURCE_READ:
      return m->Read(static_cast<char*>(data), size_t(len));
    case ZIP_SOURCE_CLOSE:
      if (m->fd >= 0) close(m->fd);
      m->fd = -1;
      return 0;
    case ZIP_SOURCE_STAT:
      if (len < sizeof(zip_stat_t)) return m->Fail(ZIP_ER_INVAL, 0);
      m->Stat(*static_cast<zip_stat_t*>(data));
      return sizeof(zip_stat_t);
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
      if (len < sizeof(zip_file_attributes_t)) return m->Fail(ZIP_ER_INVAL, 0);
      m->Attributes(*static_cast<zip_file_attributes_t*>(data));
      return sizeof(zip_file_attributes_t);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&m->error, data, len);
    case ZIP_SOURCE_FREE:
      delete m;
      return 0;
    default:
      return m->Fail(ZIP_ER_OPNOTSUPP, 0);
  }
}

// The source of one member: its deflated bytes or its bytes when held, else
// the file, packed in pieces when it is large and deflated and there are
// threads to pack it.
zip_source_t* MemberSource(zip_t* za, const Member& member, const ZipCommand& command) {
  const bool pieces = !member.held && !member.deflated && command.method == ZIP_CM_DEFLATE &&
                      member.st.st_size >= PIECES_FROM && tools::PackingThreads() > 1;
  if (!member.deflated && !pieces) {
    if (member.held) return zip_source_buffer(za, member.bytes.data(), member.bytes.size(), 0);
    return zip_source_file(za, member.host.c_str(), 0, -1);
  }
  auto* packed = new PackedMember;
  packed->st = member.st;
  packed->level = command.level;
  if (member.deflated) {
    packed->packed = &member.packed;
    packed->crc = member.crc;
  } else {
    packed->host = member.host;
  }
  zip_source_t* source = zip_source_function(za, PackedCallback, packed);
  if (!source) delete packed;
  return source;
}

// Adds one file under its stored name, replacing a stored file of that name.
void AddMember(zip_t* za, StoredNames& names, const std::string& name, Member& member,
               SmallFileStream& small, const ZipCommand& command) {
  const std::string& host = member.host;
  // The name the file has on disk, as DOS would have stored it.
  std::string stored = StoredName(host);
  const std::string key = platform::UpperAscii(stored);
  auto old = names.find(key);
  if (old != names.end() && zip_delete(za, old->second) != 0)
    throw Failure{EXIT_FAILED, "cannot replace " + stored + ": " + ArchiveError(za)};
  // A small file that packing would not make smaller is stored, as PKZIP
  // and Info-ZIP store it (an index file of a record or two grows by two
  // bytes when deflated).
  if (member.held && command.method == ZIP_CM_DEFLATE) DeflateIfSmaller(member, small);
  zip_source_t* source = MemberSource(za, member, command);
  if (!source) throw Failure{EXIT_FAILED, "cannot add " + name + ": " + ArchiveError(za)};
  zip_int64_t index = zip_file_add(za, stored.c_str(), source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(source);
    throw Failure{EXIT_FAILED, "cannot add " + name + ": " + ArchiveError(za)};
  }
  names[key] = zip_uint64_t(index);
  // A file read here keeps its date and mode, as libzip gives one it reads.
  if (member.held &&
      (zip_file_set_mtime(za, zip_uint64_t(index), member.st.st_mtime, 0) != 0 ||
       zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                        zip_uint32_t(member.st.st_mode & 0xFFFF) << 16) != 0))
    throw Failure{EXIT_FAILED, "cannot add " + name + ": " + ArchiveError(za)};
  const int method = member.store ? ZIP_CM_STORE : command.method;
  if (zip_set_file_compression(za, zip_uint64_t(index), method,
                               zip_uint32_t(method == ZIP_CM_STORE ? 0 : command.level)) != 0)
    throw Failure{EXIT_FAILED, "cannot add " + name + ": " + ArchiveError(za)};
  std::printf("  Adding: %s\n", stored.c_str());
}

void AddToArchive(const ZipCommand& command) {
  std::vector<std::string> names = command.files;
  if (!command.listFile.empty()) {
    std::vector<std::string> listed = ReadListFile(command.listFile);
    names.insert(names.end(), listed.begin(), listed.end());
  }
  if (names.empty())
    throw Failure{EXIT_FAILED, "list file " + command.listFile + " names no files"};
  std::vector<Member> members = CheckedMembers(names);

  std::string archive = WithDefaultExtension(command.archive);
  zip_t* za = OpenArchive(archive, platform::HostPathForCreate(archive));
  try {
    StoredNames stored = ReadStoredNames(za);
    SmallFileStream small(command.level);
    for (size_t i = 0; i < names.size(); ++i)
      AddMember(za, stored, names[i], members[i], small, command);
  } catch (...) {
    zip_discard(za);
    throw;
  }
  // libzip writes a new file beside the archive and renames it over the old
  // one, so a failure here leaves the old archive untouched.
  if (zip_close(za) != 0) {
    std::string text = ArchiveError(za);
    zip_discard(za);
    throw Failure{EXIT_FAILED, "cannot write archive " + archive + ": " + text};
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Only a lone --help or --version is answered: after the archive every
  // word is a file name, whatever it begins with.
  if (argc == 2 &&
      (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "--version"))
    return platform::AnswerProgramOptions(argc, argv, PKZIP_INFO);
  // Every member's deflate state (some hundreds of KB) is freed and asked
  // for again by the next member: kept in the heap rather than handed back
  // to the system and faulted in afresh, it costs nothing per file.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  ZipCommand command;
  if (!ParseCommandLine(argc, argv, command)) {
    Usage();
    return EXIT_USAGE;
  }
  try {
    AddToArchive(command);
  } catch (const Failure& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "PKZIP: %s\n", failure.message.c_str());
    return failure.status;
  }
  return 0;
}

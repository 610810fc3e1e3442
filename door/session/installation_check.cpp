// The installation check: the door's files read as a session reads them,
// one report line per check.
#include "door/session/installation_check.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "door/bbsdata/mbf.h"
#include "door/bbsdata/message_scan.h"
#include "door/session/door.h"
#include "door/session/startup.h"
#include "platform/bytes.h"
#include "platform/lock_probe.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "userfile/user_file.h"

namespace {

using platform::Access;
using platform::DosError;
using platform::DosFile;
using platform::Sharing;

// Follows symbolic links, as stat does. A path that cannot be examined counts as no directory, so
// callers get false for a missing path and for an unreachable one alike.
bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares device and inode rather than text, so a symbolic link, a relative path or a drive
// mapping that leads to the same place is recognised. When either path cannot be examined the
// answer is false, which for a work directory not yet created means that it holds nobody's files.
bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "" when this process may write `host`, else the system's reason.
std::string WriteRefusal(const std::string& host) {
  // access asks for the real user id of the process and changes nothing on disk. A path that does
  // not exist gives a reason too, so callers that treat absence as normal test for it first.
  return access(host.c_str(), W_OK) == 0 ? std::string() : std::strerror(errno);
}

// Works on the text alone: "/bbs/log" gives "/bbs", "/log" gives "/" rather than an empty string,
// and "log" gives ".", so the result can be passed to access or stat in each case.
std::string ParentOf(const std::string& host) {
  size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

// A directory the door lists, fills and empties: listed, then a scratch
// file created and removed in it. "" when all of it works.
std::string DirectoryRefusal(const std::string& host) {
  DIR* dir = opendir(host.c_str());
  if (!dir) return std::string("cannot be listed: ") + std::strerror(errno);
  closedir(dir);
  // mkstemp replaces the six X in place and creates the file under a name that was free, so no
  // existing file is touched. From then on scratch holds the real name, which the unlink below
  // needs.
  std::string scratch = host + "/KXCHECK.XXXXXX";
  int fd = mkstemp(scratch.data());
  if (fd < 0) return std::string("no file can be created in it: ") + std::strerror(errno);
  close(fd);
  if (unlink(scratch.c_str()) != 0)
    return "a file created in it cannot be deleted: " + std::string(std::strerror(errno));
  return {};
}

// Takes off one separator of either kind. A path that is just "/" stays whole, because cutting it
// would leave an empty name instead of the root.
std::string DirWithoutSeparator(const std::string& dir) {
  if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/'))
    return dir.substr(0, dir.size() - 1);
  return dir;
}

// Cuts out the first word of a command line, ending at a blank or at a character the shell treats
// as an operator: "  zip -j;ls" gives "zip". When no such character follows, npos as the count
// takes the rest of the line. An empty or blank line gives "".
std::string ProgramWord(const std::string& commandLine) {
  size_t start = commandLine.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  size_t end = commandLine.find_first_of(" \t;|&<>()", start);
  return commandLine.substr(start, end == std::string::npos ? end : end - start);
}

// The length test has to come first: for a name shorter than four characters size() - 4 would wrap
// around and substr would throw. Callers use the result to excuse batch files from the execute
// permission that other programs need.
bool EndsWithBat(const std::string& name) {
  return name.size() >= 4 && platform::UpperAscii(name.substr(name.size() - 4)) == ".BAT";
}

// Just appends an "s", so the word must form its plural that way: 0 gives "0 lines", 1 gives "1
// line".
std::string Plural(long n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// One remedy for the faults of a message base, kept in one place so that the report words them
// alike.
const char* const RESTORE_BASE =
    "repair the base with the board's message-base tools or restore it from a backup";

// What one check run works on: the records a session would fill, the report
// and what later lines need from earlier checks.
struct CheckRun {
  // A reference, so the InstallationCheck given to CheckInstallation must outlive the run.
  const InstallationCheck& check;
  // Filled step by step: the configuration, the board's settings and the conference state read by
  // one check are the input of later ones, which is why CheckInstallation's order matters.
  Door door;
  InstallationReport report;
  platform::NoRetry policy;
  // The map puts the drive lines in letter order, and the set names each user of a drive once
  // however many paths share it.
  std::map<char, std::set<std::string>> drives;  // drive letter: what uses it
  // May hold several files of one file system; CheckLocks sorts that out by device.
  std::vector<std::string> lockedFiles;          // host paths, for the lock probe
  ScanBuffers scanBuffers;                       // for every base's reader
};

// How the check reaches the board's files: for reading only, without
// sharing locks, and no retries.
platform::DataAccess ReadOnly(CheckRun& run) {
  return {false, *run.door.clock, run.policy};
}

// Ok passes no remedy, Warn may leave it out and Fail must give one, so a failed line added
// through these helpers tells the sysop what to do.
void Add(CheckRun& run, CheckStatus status, std::string subject, std::string file,
         std::string result, std::string remedy = {}) {
  run.report.lines.push_back(
      {status, std::move(subject), std::move(file), std::move(result), std::move(remedy)});
}

void Ok(CheckRun& run, std::string subject, std::string file, std::string result) {
  Add(run, CheckStatus::Ok, std::move(subject), std::move(file), std::move(result));
}

void Warn(CheckRun& run, std::string subject, std::string file, std::string result,
          std::string remedy = {}) {
  Add(run, CheckStatus::Warning, std::move(subject), std::move(file), std::move(result),
      std::move(remedy));
}

void Fail(CheckRun& run, std::string subject, std::string file, std::string result,
          std::string remedy) {
  Add(run, CheckStatus::Failed, std::move(subject), std::move(file), std::move(result),
      std::move(remedy));
}

std::string Shown(const CheckRun& run, const std::string& path) {
  // Shows the path in the sysop's form. Checks pass the result on to Found as well, because the
  // error texts are compared against this same form.
  return SysopPath(run.door, path);
}

// An error's text without the path the line names already.
std::string Found(const DosError& error, const std::string& shown) {
  std::string text = error.what();
  // The first prefix that fits is cut off: with the shown path P, "open P: not found" becomes "not
  // found". A text that begins in some other way is returned whole, so nothing of the reason is
  // lost.
  for (const std::string& prefix : {"open " + shown + ": ", shown + ": ", shown + " "})
    if (text.rfind(prefix, 0) == 0) return text.substr(prefix.size());
  return text;
}

// Remembers the drive of a configured path for the mapping lines.
void NoteDrive(CheckRun& run, const std::string& path, const std::string& usedBy) {
  // Paths without a drive letter need no mapping and are passed over. The length test guards
  // path[1], and the letter is raised to upper case so that "c:" and "C:" count as one drive.
  if (path.size() < 2 || path[1] != ':') return;
  char letter = platform::UpperAscii(path.substr(0, 1))[0];
  if (letter < 'A' || letter > 'Z') return;
  run.drives[letter].insert(usedBy);
}

// A file the door locks in multinode mode: its file system gets a probe.
void NoteLockedFile(CheckRun& run, const std::string& host) {
  // The probe needs a real file to lock, so one that is not there yet is left out.
  if (platform::FileExists(host)) run.lockedFiles.push_back(host);
}

// A short catalogue is a warning because the door still runs with it: 150 lines are reported as
// entries 151 to 200 showing empty. A file with more lines than the capacity passes. A file that
// cannot be read is a failure, since sessions end on it.
void CheckCatalogue(CheckRun& run) {
  const std::string path = run.door.homeDir + "KORVEX.MSG";
  try {
    size_t lines = platform::ReadTextLines(path).size();
    if (lines < size_t(CATALOGUE_CAPACITY))
      Warn(run, "catalogue", Shown(run, path),
           Plural(long(lines), "line") + ": entries " + std::to_string(lines + 1) +
               " to 200 show as empty lines",
           "take the sample's KORVEX.MSG and change its texts");
    else
      Ok(run, "catalogue", Shown(run, path), "200 entries");
  } catch (const DosError& error) {
    Fail(run, "catalogue", Shown(run, path), Found(error, Shown(run, path)),
         "every session ends with Fatal Error " + std::to_string(error.number) +
             " without it: start korvex in its home directory, or copy the sample's KORVEX.MSG "
             "there");
  }
}

// Applies the file line by line to the door's own configuration, from which later checks take
// their paths. The result says whether they have enough to go on: it is false when the file cannot
// be read or BBSID or PCB is absent, while a single refused line is reported and still lets the
// run continue.
bool CheckConfiguration(CheckRun& run) {
  const std::string& name = run.check.configFile;
  run.door.configFileName = name;
  std::vector<std::string> lines;
  try {
    // Thrown by hand so that an absent file takes the same route to the report as a file that
    // fails while being read.
    if (!FileExists(name)) throw DosError(platform::ERR_FILE_NOT_FOUND, "not found");
    lines = platform::ReadTextLines(name);
  } catch (const DosError& error) {
    Fail(run, "configuration", Shown(run, name), Found(error, Shown(run, name)),
         "start korvex in the door's home directory, or name the configuration file after "
         "--check");
    return false;
  }
  DoorConfig& config = run.door.config;
  std::vector<std::string> keys;
  std::vector<CheckLine> ignoredLines;
  int ignored = 0;
  // Every branch of the loop goes on to the next line, so one run shows the sysop all the bad
  // lines rather than the first.
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string where = name + " line " + std::to_string(i + 1);
    try {
      if (ApplyConfigLine(config, lines[i])) {
        // The key is the text before the first "=". The search below keeps keys in the order they
        // first appear and names a repeated key once.
        std::string key = platform::UpperAscii(lines[i].substr(0, lines[i].find('=')));
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
        continue;
      }
    } catch (const ConfigLineRefused& line) {
      Fail(run, "configuration", where, line.detail + " (the door refuses to start)",
           "give BBSID at most 8 characters");
      continue;
    } catch (const DosError& error) {
      Fail(run, "configuration", where,
           std::string(error.what()) + " (the door ends with Fatal Error " +
               std::to_string(error.number) + ")",
           "write the speed keys as 300=a,b and numbers between -32768 and 32767");
      continue;
    }
    // Reached for lines that ApplyConfigLine did not take. An empty reason marks those that are
    // meant to be passed over and therefore get no warning.
    std::string reason = IgnoredConfigLine(lines[i]);
    if (reason.empty()) continue;  // a note or an empty line
    ++ignored;
    // The remedy hangs on the word "multinode" in the reason text, so rewording that text in
    // IgnoredConfigLine would switch these lines to the general remedy.
    std::string remedy = reason.find("multinode") != std::string::npos
                             ? "write MULTINODE=YES for several nodes, or remove the line"
                             : "correct the line, or begin a note with \";\"";
    // Held back in a list of their own, because the summary line that counts them has to come
    // first in the report.
    ignoredLines.push_back({CheckStatus::Warning, "configuration", where,
                            "\"" + lines[i] + "\" is ignored: " + reason, remedy});
  }
  if (config.bbsid.empty())
    Fail(run, "configuration", Shown(run, name), "no BBSID= line (the door refuses to start)",
         "add BBSID= with the board's packet name, 1 to 8 characters");
  if (config.pcb.empty())
    Fail(run, "configuration", Shown(run, name), "no PCB= line (the door refuses to start)",
         "add PCB= with the directory of PCBOARD.DAT, PCBOARD.SYS and USERS.SYS");
  // Both settings are tested before this return, so a file that lacks the two gets both lines.
  // Nothing after this point works without the board's directory.
  if (config.bbsid.empty() || config.pcb.empty()) return false;
  // Fills in what the file left out, so that later checks meet a usable value. WORK has its
  // default from CheckInstallation, set before the file was read.
  if (config.user.empty()) config.user = run.door.homeDir;
  if (config.blts.empty()) config.blts = "ALL";
  if (config.files.empty()) config.files = "UPLOAD";
  run.door.workDir = ComputeWorkDirForms(config.work);

  std::string read;
  for (const std::string& key : keys) read += (read.empty() ? "" : " ") + key;
  Ok(run, "configuration", Shown(run, name),
     Plural(long(keys.size()), "key") + " read (" + read + "), " + Plural(ignored, "line") +
         " ignored; multinode mode " + (config.multinode ? "on" : "off"));
  // Appended now, right behind the summary line with their count.
  run.report.lines.insert(run.report.lines.end(), ignoredLines.begin(), ignoredLines.end());

  // Notes the drive letters the settings use; the mapping itself is judged in InsertDriveLines
  // once the other checks have added theirs.
  NoteDrive(run, config.pcb, "PCB=");
  NoteDrive(run, config.work, "WORK=");
  NoteDrive(run, config.user, "USER=");
  NoteDrive(run, config.localQwk, "LOCALQWK=");
  NoteDrive(run, config.localRep, "LOCALREP=");
  NoteDrive(run, config.intro, "INTRO=");
  NoteDrive(run, config.intro2, "INTRO2=");
  NoteDrive(run, config.mainMenu, "MAINMENU=");
  return true;
}

// Turns the collected letters into one line each. It runs after the other checks, since the
// board's settings and the conferences name drives too, yet places its lines at the position noted
// earlier, straight after the configuration.
void InsertDriveLines(CheckRun& run, size_t at) {
  std::vector<CheckLine> lines;
  for (const auto& [letter, users] : run.drives) {
    std::string used;
    for (const std::string& user : users) used += (used.empty() ? "" : ", ") + user;
    std::string variable = std::string("KORVEX_DRIVE_") + letter;
    std::string subject = std::string("drive ") + letter;
    const char* value = std::getenv(variable.c_str());
    // A variable that is set but empty is treated like one that is not set.
    if (!value || !*value)
      lines.push_back(
          {CheckStatus::Failed, subject, variable,
           "not set, so " + std::string(1, letter) + ":\\ paths (" + used + ") map to /",
           "export " + variable + " with the directory the board mounts as drive " + letter +
               ": in the script that starts the door"});
    else if (!IsDirectory(platform::DriveRoot(letter)))
      lines.push_back(
          {CheckStatus::Failed, subject, variable + "=" + value,
           "not a directory (used by " + used + ")",
           "set " + variable + " to the directory the board mounts as drive " + letter + ":"});
    else
      lines.push_back({CheckStatus::Ok, subject, variable + "=" + value, "used by " + used, ""});
  }
  // The position is still right because checks since then have only appended lines. The whole
  // block goes in at once, which keeps the letters in order.
  run.report.lines.insert(run.report.lines.begin() + long(at), lines.begin(), lines.end());
}

// Looks at the settings without opening a device. A variable that is not set gets no line of its
// own, and the closing line tells the sysop which devices apply when none of the nine is set.
void CheckPorts(CheckRun& run) {
  bool any = false;
  for (int n = 1; n <= 9; ++n) {
    std::string variable = "KORVEX_COM" + std::to_string(n);
    const char* value = std::getenv(variable.c_str());
    if (!value || !*value) continue;
    any = true;
    std::string line = value;
    std::string subject = "port COM" + std::to_string(n);
    struct stat st;
    // The descriptor exists only while a call is being handed over, so there is nothing to test
    // now: "fd:5" is reported as descriptor 5. This test precedes stat, which would look for a
    // file of that name.
    if (line.rfind("fd:", 0) == 0)
      Ok(run, subject, variable + "=" + line,
         "a connection the host passes as descriptor " + line.substr(3) + " at each call");
    else if (stat(line.c_str(), &st) != 0)
      Fail(run, subject, variable + "=" + line, std::strerror(errno),
           "set " + variable + " to the caller's device (/dev/ttyS0, /dev/ttyUSB0) or fd:N");
    else if (!S_ISCHR(st.st_mode) && !S_ISSOCK(st.st_mode))
      Fail(run, subject, variable + "=" + line, "not a device",
           "set " + variable + " to the caller's device or fd:N");
    else
      Ok(run, subject, variable + "=" + line, "a device");
  }
  if (!any)
    Ok(run, "ports", "KORVEX_COM1 to KORVEX_COM9",
       "none set: COM n is /dev/ttyS<n-1> (a local session needs no port)");
}

// Reads the board's settings into the run. On false the caller skips the log and the conferences,
// whose paths come from these settings.
bool CheckBoardConfig(CheckRun& run) {
  const std::string path = run.door.config.pcb + "PCBOARD.DAT";
  try {
    run.door.board = ReadBoardConfig(run.door.config.pcb, ReadOnly(run));
  } catch (const DosError& error) {
    Fail(run, "PCBOARD.DAT", Shown(run, path), Found(error, Shown(run, path)),
         error.number == platform::ERR_INPUT_PAST_END
             ? "PCB= must name the board's own directory, whose PCBOARD.DAT has 180 lines"
             : "correct PCB= (or the drive mapping) to name the board's directory");
    return false;
  }
  // The host path is noted here, as CheckLocks passes it straight to stat and to the probe.
  NoteLockedFile(run, platform::HostPath(path));
  const BoardConfig& board = run.door.board;
  Ok(run, "PCBOARD.DAT", Shown(run, path),
     "board \"" + platform::TrimTrailingBlanks(board.boardName) + "\", conference file " +
         board.conferenceFileBase + ".@@@");
  NoteDrive(run, board.callerLogPath, "the caller log");
  NoteDrive(run, board.conferenceFileBase, "the conference file");
  NoteDrive(run, board.welcomeFile, "the welcome screen");
  NoteDrive(run, board.goodbyeFile, "the goodbye screen");
  return true;
}

// Tests the place the next log entry would be written to and writes nothing there itself.
void CheckCallerLog(CheckRun& run) {
  const std::string& path = run.door.board.callerLogPath;
  const char* where = "the caller log is line 30 of PCBOARD.DAT";
  if (path.empty()) {
    Fail(run, "caller log", "PCBOARD.DAT line 30", "empty: no log can be written",
         std::string(where) + ": set it in the board's setup");
    return;
  }
  std::string host = platform::HostPath(path);
  bool perNode = run.door.config.multinode;
  // With several nodes the node number is added to the name, so a new file may be needed and the
  // directory has to be writable. With one node an existing log is tested itself, and its
  // directory only when the log is still to be created: for /bbs/CALLER that is /bbs/CALLER or
  // /bbs.
  std::string target = (perNode || !platform::FileExists(path)) ? ParentOf(host) : host;
  std::string refusal = WriteRefusal(target);
  if (!refusal.empty()) {
    Fail(run, "caller log", Shown(run, path), target + " is not writable: " + refusal,
         "let the door's user write it (" + std::string(where) + ")");
    return;
  }
  Ok(run, "caller log", Shown(run, path),
     perNode ? "each node appends its node number to the name; the directory is writable"
             : "writable");
}

// Why message m of the open base cannot be read, by the rules the door
// reads it by; "" when its slot holds no message (index entry 0).
std::string WhyUnreadable(MessageBase& b, int32_t m, int64_t fileSize) {
  uint8_t entry[4] = {};
  // Index entries are four bytes each and begin with the lowest message: with lowMessage 100,
  // message 103 has its entry at byte 12. The subtraction is done in 64 bits so that large numbers
  // cannot overflow it.
  b.index.ReadAt((int64_t(m) - b.lowMessage) * 4, entry, sizeof entry);
  int32_t block = 0;
  if (!TryMbfToLong(entry, block)) return "its index entry is not a valid block number";
  if (block == 0) return "";
  std::string at = "block " + std::to_string(block);
  // Blocks count from 1, and block 1 is the start of the file, where the base header lies. A
  // negative number is turned away here too, before it can become a file position.
  if (block < 0 || block == 1) return "its index entry names " + at + ", which holds no message";
  // Block 5 starts at 4 * MESSAGE_BLOCK. Widening before the multiplication keeps a large block
  // number from overflowing.
  int64_t position = int64_t(block - 1) * MESSAGE_BLOCK;
  if (position >= fileSize) return "its index entry names " + at + ", beyond the end of the file";
  // A position at or beyond the end was dealt with just above, so this means that the header
  // begins inside the file but is cut off. After this test a whole header can be read.
  if (position + MESSAGE_BLOCK > fileSize) return "the file ends inside its header (" + at + ")";
  MessageHeaderBytes bytes{};
  b.messages.ReadAt(position, bytes.data(), bytes.size());
  const MessageHeader h = DecodeMessageHeader(bytes.data());
  // The final answer below is reached by elimination: the reader refused the message, its place
  // and header are whole and the count is not 0, so what remains is a length that does not fit the
  // file.
  if (h.blockCount == 0) return "its header (" + at + ") gives a block count of 0";
  return "its header (" + at + ") gives " + Plural(h.blockCount, "block") +
         ", which run past the end of the file";
}

// Goes from the outside in: the files exist, the base header is whole and numeric, the index
// reaches the highest message, each message can be read, and both files can be written. Each stage
// relies on the one before, so the first failure ends the check of this conference with a single
// line.
void CheckMessageBase(CheckRun& run, const CurrentConference& conference) {
  const std::string subject = "message base of conference " + std::to_string(conference.number) +
                              " (" + platform::TrimTrailingBlanks(conference.name) + ")";
  const std::string path = MessageBasePath(conference);
  if (path.empty()) {
    Fail(run, subject, "the conference file", "the conference names no message base",
         "give the conference its message base in the board's setup");
    return;
  }
  // One common name for all the conferences, so the drive line says "message bases" once and not
  // once for each base.
  NoteDrive(run, path, "message bases");
  for (const std::string& file : {path, path + ".NDX"}) {
    if (!platform::FileExists(file)) {
      Fail(run, subject, Shown(run, file), "does not exist: the door skips the conference",
           "correct the conference's message base in the board's setup, or " +
               std::string(RESTORE_BASE));
      return;
    }
  }
  const std::string host = platform::HostPath(path);
  NoteLockedFile(run, host);
  try {
    MessageBase b;
    b.messages = DosFile::Open(path, Access::Read, Sharing::Compatible);
    b.index = DosFile::Open(path + ".NDX", Access::Read, Sharing::Compatible);
    const int64_t fileSize = b.messages.Size();
    const int64_t indexSize = b.index.Size();
    std::array<uint8_t, BASE_HEADER_BYTES> raw{};
    // A short read means that the file is smaller than its own header, and the fields tested next
    // would not all be there.
    if (b.messages.ReadAt(0, raw.data(), raw.size()) < raw.size()) {
      Fail(run, subject, Shown(run, path), "the file ends inside its base header", RESTORE_BASE);
      return;
    }
    int32_t number = 0;
    for (auto [offset, field] :
         {std::pair{BH_HIGH_MESSAGE, "highMessage"}, std::pair{BH_LOW_MESSAGE, "lowMessage"},
          std::pair{BH_ACTIVE_COUNT, "activeCount"}}) {
      // The converted number is not used; what counts is whether the conversion works. The test is
      // made on the raw bytes because reading the header in the door's way gives 0 for such a
      // field, which would hide the damage.
      if (!TryMbfToLong(&raw[size_t(offset)], number)) {
        Fail(run, subject, Shown(run, path),
             std::string("the base header's ") + field + " is not a number (the door reads 0)",
             RESTORE_BASE);
        return;
      }
    }
    ReadBaseHeader(b, run.policy);
    const int64_t last = LastIndexedMessage(b, run.policy);
    // Compares what the header promises with what the index covers. With highest message 100 and
    // an index ending at 95 the line names messages 96 to 100; ending at 99 it names message 100
    // alone.
    if (last < b.highMessage) {
      Fail(run, subject, Shown(run, path + ".NDX"),
           "the base header's highest message is " + std::to_string(b.highMessage) +
               " but the index ends at " + std::to_string(last) + ": the door never reads " +
               (last + 1 == b.highMessage ? "message "
                                          : "messages " + std::to_string(last + 1) + " to ") +
               std::to_string(b.highMessage),
           RESTORE_BASE);
      return;
    }
    // The buffers belong to the run and are shared by the readers of all bases, which works
    // because the bases are checked one after another.
    MessageScanReader reader(b.messages, b.index, b.lowMessage, run.scanBuffers, last);
    long readable = 0, killed = 0, unreadable = 0;
    std::string firstFault;
    // A 64-bit counter, so the step past the last message cannot overflow even at the top of the
    // 32-bit range.
    for (int64_t m = b.lowMessage; m <= last; ++m) {
      MessageLocation at = reader.Read(int32_t(m), b.header);
      // Position 0 is the reader's sign that it has no message to give; no real message can lie
      // there, since the base header does. Killed messages can be read as well and are counted in
      // both totals.
      if (at.position != 0) {
        ++readable;
        if (b.header.activeFlag == MESSAGE_KILLED) ++killed;
        continue;
      }
      std::string why = WhyUnreadable(b, int32_t(m), fileSize);
      // An empty reason means a vacant slot, which is normal and goes into none of the counts.
      if (why.empty()) continue;
      // The reason is kept for the first bad message alone and the others are just counted, so a
      // badly damaged base still gives one line.
      if (++unreadable == 1) firstFault = "message " + std::to_string(m) + ": " + why;
    }
    if (unreadable > 0) {
      Fail(run, subject, Shown(run, path),
           Plural(unreadable, "message") + " the door cannot read and skips; the first, " +
               firstFault,
           RESTORE_BASE);
      return;
    }
    // The index is asked about only when the message file passed, so the line gives the first
    // refusal found.
    std::string refusal = WriteRefusal(host);
    if (refusal.empty()) refusal = WriteRefusal(platform::HostPath(path + ".NDX"));
    if (!refusal.empty()) {
      Fail(run, subject, Shown(run, path), "not writable: " + refusal,
           "the door posts replies and marks messages here: let its user write both files");
      return;
    }
    // A highest message below the lowest marks a base without messages, for which a range would
    // make no sense.
    std::string result = b.highMessage < b.lowMessage
                             ? "no messages"
                             : "messages " + std::to_string(b.lowMessage) + " to " +
                                   std::to_string(b.highMessage) + ": " + std::to_string(readable) +
                                   " read, " + std::to_string(killed) + " killed";
    std::string notes;
    // Entries are four bytes, so a remainder means that the last one was not written whole.
    if (indexSize % 4 != 0) notes += "; the index ends in a cut entry";
    // Killed messages are still readable but not active: 100 read and 5 killed should go with a
    // header count of 95. A difference is a note, not a failure.
    if (b.activeCount != readable - killed)
      notes += "; the base header counts " + std::to_string(b.activeCount) + " active";
    if (notes.empty())
      Ok(run, subject, Shown(run, path), result);
    else
      Warn(run, subject, Shown(run, path), result + notes,
           "the board's message-base tools mend it; the door does not rely on it");
  } catch (const DosError& error) {
    Fail(run, subject, Shown(run, path), Found(error, Shown(run, path)), RESTORE_BASE);
  }
}

// Makes two passes over the conference file. The first loads every record and gathers the
// conferences in use, so that the summary line can be written; the second checks the message base
// of each, whose lines then follow the summary.
void CheckConferences(CheckRun& run) {
  ConferenceState& c = run.door.conference;
  const std::string path = run.door.board.conferenceFileBase + ".@@@";
  int64_t records = 0;
  int64_t tail = 0;
  try {
    OpenConferenceFile(c, run.door.board, ReadOnly(run));
    int64_t size = c.file.Size();
    // Behind the leading size field the file is a row of equal records. Three records and 10
    // further bytes give records = 3 and tail = 10, and the tail is reported as a cut record.
    records = (size - CONF_SIZE_BYTES) / c.recordSize;
    tail = (size - CONF_SIZE_BYTES) % c.recordSize;
  } catch (const DosError& error) {
    Fail(run, "conference file", Shown(run, path), Found(error, Shown(run, path)),
         "line 31 of PCBOARD.DAT must name the board's conference file (without .@@@)");
    return;
  }
  // Records count from 0, so the last is records - 1. With no records it is -1 and the loop below
  // does not run; the other bound leaves out conferences beyond the highest number served.
  const int64_t last = std::min<int64_t>(records - 1, MAX_CONFERENCE_NUMBER);
  // LoadConference asks for a table of last-read messages. No caller is signed on during a check,
  // so it gets a zeroed one, and nothing in it is looked at here.
  LastReadTable lastRead{};
  std::vector<std::pair<int16_t, std::string>> present;
  for (int64_t n = 0; n <= last; ++n) {
    try {
      LoadConference(c, lastRead, int16_t(n), run.policy);
    } catch (const DosError& error) {
      Fail(run, "conference file", Shown(run, path),
           "conference " + std::to_string(n) + ": " + error.what(),
           "restore the conference file from a backup");
      // Gives up at the first record that cannot be loaded, before any message base is looked at.
      return;
    }
    if (c.current.present == 'X')
      present.push_back({c.current.number, platform::TrimTrailingBlanks(c.current.name)});
  }
  std::string result = "record size " + std::to_string(c.recordSize) + ", " +
                       Plural(long(records), "record") + ", " +
                       Plural(long(present.size()), "conference") + " present";
  if (tail != 0 || records > MAX_CONFERENCE_NUMBER + 1) {
    if (tail != 0) result += "; the file ends in a cut record";
    if (records > MAX_CONFERENCE_NUMBER + 1) result += "; conferences above 500 are not served";
    Warn(run, "conference file", Shown(run, path), result);
  } else {
    Ok(run, "conference file", Shown(run, path), result);
  }
  for (const auto& [n, name] : present) {
    // Loaded afresh, because the first pass overwrote c.current with each record in turn and left
    // the last one there.
    LoadConference(c, lastRead, n, run.policy);
    CheckMessageBase(run, c.current);
  }
  c.file.Close();
}

// The name tree, walked from record 1 by the door's rule that a link from
// record k names a record in (k, userCount]; every record once at most.
void WalkUserTree(CheckRun& run, DosFile& file, const userfile::UserFileHeader& header,
                  const std::string& shown) {
  struct Pending {
    int record;
    // The bounds come from all the records above this one, not from its parent alone. That is what
    // finds a record placed in the wrong half of the tree far below the root.
    std::string low, high;  // the keys it must sort between ("" none)
  };
  const int count = header.userCount;
  // One more than the number of callers, because records count from 1 and are used as the index
  // directly; element 0 stays unused.
  std::vector<bool> seen(size_t(count) + 1, false);
  std::vector<Pending> pending = {{1, "", ""}};
  int reached = 0;
  std::string misplaced;
  // The records still to visit are kept in a list instead of by recursion, so a tree that has
  // grown into one long chain does not deepen the call stack.
  while (!pending.empty()) {
    Pending p = pending.back();
    pending.pop_back();
    // Links that point forward rule out a loop, but two records can still name the same third one.
    // Stopping here also keeps the walk to one visit for each record.
    if (seen[size_t(p.record)]) {
      Fail(run, "KORVEX.USR", shown,
           "the name tree is damaged: record " + std::to_string(p.record) +
               " is linked from two records",
           "restore KORVEX.USR from a backup");
      return;
    }
    seen[size_t(p.record)] = true;
    ++reached;
    userfile::UserSettings s = userfile::ReadUserRecord(file, header, p.record);
    std::string key = userfile::NameKey(s.userName);
    // Keys must lie strictly between the bounds, so an equal key is out of order as well. The
    // first such record is remembered and the walk goes on, since the links themselves may still
    // be sound.
    if (misplaced.empty() && ((!p.low.empty() && userfile::CompareKeys(key, p.low) <= 0) ||
                              (!p.high.empty() && userfile::CompareKeys(key, p.high) >= 0)))
      misplaced = "record " + std::to_string(p.record) + " (" + key + ")";
    for (auto [link, before] : {std::pair{s.beforeLink, true}, std::pair{s.afterLink, false}}) {
      if (link == 0) continue;
      // Link 0 means no branch. Others must point forward and stay within the count: from record 4
      // of 10 the valid links are 5 to 10. The test comes before the push, which protects both the
      // index into seen and the read of the record.
      if (link <= p.record || link > count) {
        Fail(run, "KORVEX.USR", shown,
             "the name tree is damaged: record " + std::to_string(p.record) + " links to record " +
                 std::to_string(link) + " (valid: " + std::to_string(p.record + 1) + " to " +
                 std::to_string(count) +
                 "); the door ends with Fatal Error 63 when a caller's search reaches it",
             "restore KORVEX.USR from a backup");
        return;
      }
      // The branch before takes this key as its upper bound, the branch after as its lower, and
      // the other bound is inherited. With root M and D before it, D's after branch must lie
      // between D and M, so an S there is caught although it does sort after D.
      pending.push_back(before ? Pending{link, p.low, key} : Pending{link, key, p.high});
    }
  }
  std::string result =
      Plural(count, "caller") + ", highest conference " + std::to_string(header.highestConference);
  // These faults leave the door running, hence a warning: with 10 callers and 8 records reached,
  // the line says that 2 cannot be reached by name.
  if (reached < count || !misplaced.empty()) {
    if (reached < count)
      result += "; " + Plural(count - reached, "record") + " cannot be reached by name";
    if (!misplaced.empty()) result += "; " + misplaced + " is out of order in the name tree";
    Warn(run, "KORVEX.USR", shown, result,
         "those callers get a new record at their next call: restore KORVEX.USR from a backup");
    return;
  }
  Ok(run, "KORVEX.USR", shown, result + "; the name tree reaches every record");
}

// An absent file is normal before the first call, so then the question is whether it could be
// created. A file that is there has its header held against its size before the tree is walked,
// because the walk takes the count and the record length from that header.
void CheckUserFile(CheckRun& run) {
  const std::string path = UserFilePath(run.door.config);
  const std::string shown = Shown(run, path);
  const std::string host = platform::HostPath(path);
  if (!platform::FileExists(path)) {
    std::string refusal =
        WriteRefusal(platform::HostPath(DirWithoutSeparator(run.door.config.user)));
    // With the file absent, a writable USER= directory is all that the first call needs.
    if (refusal.empty())
      Ok(run, "KORVEX.USR", shown, "not there yet: the door creates it at the first call");
    else
      Fail(run, "KORVEX.USR", shown, "missing, and its directory is not writable: " + refusal,
           "create the USER= directory and let the door's user write it");
    return;
  }
  NoteLockedFile(run, host);
  try {
    DosFile file = DosFile::Open(path, Access::Read, Sharing::Compatible);
    userfile::UserFileHeader header = userfile::ReadUserFileHeader(file);
    userfile::CheckUserFileHeader(header, file.Size());
    std::string refusal = WriteRefusal(host);
    if (!refusal.empty()) {
      Fail(run, "KORVEX.USR", shown, "not writable: " + refusal,
           "let the door's user write it: every call saves the caller's settings");
      return;
    }
    // The walk begins at record 1 without asking whether there is one, so a file without callers
    // has to be settled before it.
    if (header.recordLength == 0 || header.userCount == 0) {
      Ok(run, "KORVEX.USR", shown, "no callers yet");
      return;
    }
    WalkUserTree(run, file, header, shown);
  } catch (const userfile::UserFileDamaged& damage) {
    Fail(run, "KORVEX.USR", shown,
         std::string(damage.what()) + " (the door ends with Fatal Error " +
             std::to_string(damage.number) + ")",
         "restore KORVEX.USR from a backup");
  } catch (const DosError& error) {
    Fail(run, "KORVEX.USR", shown, Found(error, shown), "let the door's user read and write it");
  }
}

// Follows the same course as the user file: an absent file passes if the home directory is
// writable, one that is there must be writable itself, and then its records are looked through.
void CheckExclusionFile(CheckRun& run) {
  const std::string path = run.door.homeDir + BAN_FILE_NAME;
  const std::string shown = Shown(run, path);
  if (!platform::FileExists(path)) {
    std::string refusal = WriteRefusal(DirWithoutSeparator(run.door.homeDir));
    if (refusal.empty())
      Ok(run, "KORVEX.BAN", shown, "not there yet: the door creates it at the first call");
    else
      Fail(run, "KORVEX.BAN", shown, "missing, and the home directory is not writable: " + refusal,
           "the door opens it at every call: create it empty (touch KORVEX.BAN) or let the "
           "door's user write the home directory");
    return;
  }
  const std::string host = platform::HostPath(path);
  NoteLockedFile(run, host);
  try {
    DosFile file = DosFile::Open(path, Access::Read, Sharing::Compatible);
    const int64_t size = file.Size();
    std::string refusal = WriteRefusal(host);
    if (!refusal.empty()) {
      Fail(run, "KORVEX.BAN", shown, "not writable: " + refusal,
           "let the door's user write it: the door opens it for writing at every call");
      return;
    }
    long records = long(size / BAN_RECORD), misnumbered = 0;
    // Record 1 is not counted among the exclusions, so the search starts at 2. Record r begins at
    // (r - 1) * BAN_RECORD and carries its own number, which shows up records that have been
    // shifted or overwritten.
    for (long r = 2; r <= records; ++r) {
      ExclusionRecordBytes bytes{};
      file.ReadAt(int64_t(r - 1) * BAN_RECORD, bytes.data(), bytes.size());
      if (DecodeExclusionRecord(bytes.data()).recordNumber != r) ++misnumbered;
    }
    // Five records make four exclusion records. The test for 0 keeps an empty file from being
    // reported as -1.
    std::string result = Plural(records > 0 ? records - 1 : 0, "exclusion record");
    if (size % BAN_RECORD != 0 || misnumbered > 0) {
      if (size % BAN_RECORD != 0) result += "; the file ends in a cut record";
      if (misnumbered > 0)
        result += "; " + Plural(misnumbered, "record") + " carry another record's number";
      Warn(run, "KORVEX.BAN", shown, result,
           "the callers' lists show such entries empty: restore the file from a backup");
      return;
    }
    Ok(run, "KORVEX.BAN", shown, result);
  } catch (const DosError& error) {
    Fail(run, "KORVEX.BAN", shown, Found(error, shown), "let the door's user read and write it");
  }
}

// "" when the batch file is there and can run, else what is wrong with it.
std::string BatchFault(const std::string& path) {
  // ProgramFile gives the host file for the configured name, or an empty string when there is
  // none. The name it found, not the configured one, decides whether the file counts as a batch
  // file and needs no execute permission.
  std::string host = platform::ProgramFile(path);
  if (host.empty()) return "missing";
  if (!EndsWithBat(host) && access(host.c_str(), X_OK) != 0) return "not executable";
  return "";
}

// Reads the protocol list and, for each usable line, looks for the two batch files that send and
// receive with it. Doubtful lines are warnings, since the other protocols still work, but a listed
// protocol with a faulty batch file is a failure.
void CheckProtocols(CheckRun& run) {
  const std::string path = run.door.homeDir + "PROTOCOL.KX";
  std::vector<std::string> lines;
  try {
    lines = platform::ReadTextLines(path);
  } catch (const DosError& error) {
    Fail(run, "PROTOCOL.KX", Shown(run, path),
         Found(error, Shown(run, path)) + " (every session ends with Fatal Error " +
             std::to_string(error.number) + " at set-up)",
         "put PROTOCOL.KX, one \"letter,name\" line per protocol, in the home directory");
    return;
  }
  std::set<char> listed;
  for (size_t i = 0; i < lines.size(); ++i) {
    ProtocolLine parsed = ParseProtocolLine(lines[i]);
    // A line without a selector offers no protocol and is passed over without a report.
    if (parsed.selector == '\0') continue;
    const std::string where = "PROTOCOL.KX line " + std::to_string(i + 1);
    if (!IsProtocolSelector(parsed.selector)) {
      Warn(run, "protocol", where,
           "\"" + std::string(1, parsed.selector) +
               "\" is no letter or digit: no caller can choose it",
           "begin the line with the protocol's letter");
      continue;
    }
    // Letters are compared in upper case, so a "z" line after a "Z" line counts as a repeat.
    char letter = platform::UpperAscii(std::string(1, parsed.selector))[0];
    // insert reports false when the letter is in the set already; the earlier line keeps it.
    if (!listed.insert(letter).second) {
      Warn(run, "protocol", where,
           std::string(1, letter) + " is listed before: this line is never used",
           "give the protocol a letter of its own");
      continue;
    }
    // The two path functions take nothing but the door, so the protocol is set on it as if a
    // caller had chosen it. These values have to be in place before the paths are asked for.
    run.door.user.settings.protocolLetter = letter;
    run.door.protocol.protocolName = parsed.name;
    const std::string send = SendBatchPath(run.door), receive = ReceiveBatchPath(run.door);
    const std::string subject = "protocol " + std::string(1, letter) + " (" + parsed.name + ")";
    std::string files = Shown(run, send) + ", " + Shown(run, receive);
    std::string faults;
    // Both files are examined even when the first is at fault, so the line can name two faults at
    // once. Cutting off the home directory for display relies on both paths beginning with it.
    for (const std::string& batch : {send, receive}) {
      std::string fault = BatchFault(batch);
      if (!fault.empty())
        faults +=
            (faults.empty() ? "" : "; ") + batch.substr(run.door.homeDir.size()) + " " + fault;
    }
    if (faults.empty())
      Ok(run, subject, files, "send and receive batch files present and runnable");
    else
      Fail(run, subject, files, faults,
           "put the batch files in the home directory and make them executable (chmod +x); "
           "the samples are in share/korvex");
  }
  // Letters enter the set before their batch files are examined, so this warning means that no
  // line was usable, not that the batch files were at fault.
  if (listed.empty())
    Warn(run, "PROTOCOL.KX", Shown(run, path),
         "lists no protocol: callers can neither download nor upload",
         "add one \"letter,name\" line per protocol");
}

void CheckScreens(CheckRun& run) {
  const DoorConfig& config = run.door.config;
  // These four are looked for in every installation; MAINMENU= replaces the first of them when it
  // is set.
  std::vector<std::string> screens = {
      config.mainMenu.empty() ? run.door.homeDir + "MAINMENU" : config.mainMenu,
      run.door.homeDir + "KORVEX.HLP", run.door.homeDir + "NewUser.Inf",
      run.door.homeDir + "PROTOCOL.LST"};
  const BoardConfig& board = run.door.board;
  // The optional screens are looked for when a name is given. A name of blanks counts as none, so
  // a padded empty field does not raise a warning.
  for (const std::string* extra :
       {&config.intro, &config.intro2, &board.welcomeFile, &board.goodbyeFile})
    if (!platform::TrimTrailingBlanks(*extra).empty()) screens.push_back(*extra);
  std::string missing;
  // The missing names are gathered into one line, so the sysop sees them together with a single
  // remedy.
  for (const std::string& screen : screens)
    if (!platform::FileExists(screen))
      missing += (missing.empty() ? "" : ", ") + Shown(run, screen);
  if (missing.empty())
    Ok(run, "screens", run.door.homeDir, Plural(long(screens.size()), "screen") + " found");
  else
    Warn(run, "screens", missing, "missing: the door cannot show them",
         "copy the sample's screens, or correct INTRO=, INTRO2=, MAINMENU= or PCBOARD.DAT");
}

// Finds the program each archiver setting would start and does not run it. The pairs hold pointers
// to the settings, so both are handled by the same code without copies.
void CheckArchivers(CheckRun& run) {
  for (auto [key, command] :
       {std::pair<const char*, const std::string*>{"ZIP", &run.door.config.zip},
        std::pair<const char*, const std::string*>{"UNZIP", &run.door.config.unzip}}) {
    const std::string setting = std::string(key) + "=" + *command;
    const std::string word = ProgramWord(*command);
    // A word that begins with a quote, "$" or "(" is for the shell to work out, so its text is not
    // the name of a program. That earns a warning and no search, because the setting may still
    // work.
    if (word.empty() || word[0] == '\'' || word[0] == '"' || word[0] == '$' || word[0] == '(') {
      Warn(run, key, setting, "names no single program to look for",
           "begin the setting with the program's name or path");
      continue;
    }
    // Searches the path recorded in the check request, which RunInstallationCheck sets to the one
    // child programs get; the result can therefore differ from what the sysop's own shell would
    // find.
    std::string program = platform::FindCommandProgram(*command, run.check.searchPath);
    if (program.empty()) {
      Fail(run, key, setting,
           word + " is not found on the door's PATH (" + run.check.searchPath + ")",
           "install " + word + " beside korvex, put its directory on PATH, or give " + key +
               "= its full path");
      continue;
    }
    if (!EndsWithBat(program) && access(program.c_str(), X_OK) != 0) {
      Fail(run, key, setting, program + " is not executable", "chmod +x " + program);
      continue;
    }
    Ok(run, key, setting, "runs " + program);
  }
}

// The work directory is emptied when the door starts, so the first question is whether it is one
// of the directories that must be kept. Then come its existence, its use for files and the node's
// lock, each stage needing the one before.
void CheckWorkDirectory(CheckRun& run) {
  const std::string dir = DirWithoutSeparator(run.door.workDir.full);
  // An empty name is taken as the current directory, so the tests below have a path to examine.
  const std::string host = platform::HostPath(dir.empty() ? std::string(".") : dir);
  const std::string shown = Shown(run, dir);
  std::string home = DirWithoutSeparator(run.door.homeDir);
  // Compared by identity and not by name, so a WORK= that reaches the home directory through a
  // link or another spelling is caught as well. The loop below makes the same comparison with the
  // PCB= and USER= directories.
  bool ownFiles = SameDirectory(host, home);
  for (const std::string* other : {&run.door.config.pcb, &run.door.config.user})
    if (!other->empty() && SameDirectory(host, platform::HostPath(DirWithoutSeparator(*other))))
      ownFiles = true;
  // Comes before the writability test, which such a directory would pass.
  if (ownFiles) {
    Fail(run, "work directory", shown,
         "holds the door's or the board's own files, which the door's start would delete",
         "give WORK= a directory of its own (one per node)");
    return;
  }
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    std::string parent = ParentOf(host);
    // Just the last part of the path may be absent: for /kx/n1 the directory /kx has to exist and
    // be writable, otherwise the line fails.
    std::string refusal = IsDirectory(parent) ? WriteRefusal(parent) : "no such directory";
    if (refusal.empty())
      Ok(run, "work directory", shown, "not there yet: the door creates it at start-up");
    else
      Fail(run, "work directory", shown, "can neither be entered nor created: " + refusal,
           "create it (mkdir -p " + host + ") and let the door's user write it");
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    Fail(run, "work directory", shown, "is not a directory",
         "give WORK= a directory of its own (one per node)");
    return;
  }
  std::string refusal = DirectoryRefusal(host);
  if (!refusal.empty()) {
    Fail(run, "work directory", shown, refusal,
         "let the door's user read and write it (chmod u+rwx " + host + ")");
    return;
  }
  // The node's lock, taken and let go at once, as the door takes it at start.
  platform::DirectoryLock nodeLock;
  std::string error;
  switch (nodeLock.Take(host, error)) {
    case platform::DirectoryLock::HELD_ELSEWHERE:
      // A running door is no fault of the installation, so this is a warning that asks for another
      // look later.
      Warn(run, "work directory", shown,
           "writable, but a door is running on this node now (it holds the node's lock)",
           "check again when the node is free; a second door there would be refused");
      return;
    case platform::DirectoryLock::UNSUPPORTED:
      // The directory itself can be used, but nothing would stop two doors from sharing it, so the
      // sysop is told and the check does not fail.
      Warn(run, "work directory", shown,
           "writable, but the node's lock cannot be taken here (" + error +
               "): a second door started on this node would not be kept out",
           "keep the work directory on a file system that takes locks");
      return;
    case platform::DirectoryLock::LOCKED:
      break;
  }
  Ok(run, "work directory", shown, "writable, the node's lock free; emptied at each start");
}

// The argument use completes the sentence "the door ... here" in the remedy. A setting that is
// left empty passes, because the directory is then asked for in the session.
void CheckLocalDirectory(CheckRun& run, const char* key, const std::string& dir, const char* use) {
  if (dir.empty()) {
    Ok(run, key, std::string(key) + "=", "not set: a local session asks for the directory");
    return;
  }
  const std::string host = platform::HostPath(DirWithoutSeparator(dir));
  const std::string shown = Shown(run, DirWithoutSeparator(dir));
  // A name that is no directory is settled first, which gives one plain reason both for an absent
  // path and for an ordinary file. The other test creates a scratch file and removes it again.
  std::string refusal = !IsDirectory(host) ? "no such directory" : DirectoryRefusal(host);
  if (!refusal.empty()) {
    Fail(run, key, shown, refusal,
         std::string("the door ") + use + " here: create it (mkdir -p " + host +
             ") and let the door's user write it");
    return;
  }
  Ok(run, key, shown, "writable");
}

// Has to run after the checks that note files, or their file systems would go without a probe.
// Whether a failed probe counts as a failure or a warning depends on MULTINODE, as one node alone
// has nobody to exclude.
void CheckLocks(CheckRun& run) {
  std::set<dev_t> probed;
  for (const std::string& host : run.lockedFiles) {
    struct stat st;
    // Locks are a property of the file system, so one file for each device is enough: with three
    // files on one disk the second and third are skipped. A file that can no longer be examined is
    // passed over too.
    if (stat(host.c_str(), &st) != 0 || !probed.insert(st.st_dev).second) continue;
    // A probe supplied with the request takes precedence, which lets a caller set the outcome
    // without needing a file system that lacks locks.
    std::string failure =
        run.check.probeLocks ? run.check.probeLocks(host) : platform::ProbeRangeLocks(host);
    if (failure.empty()) {
      Ok(run, "byte-range locks", host, "two processes exclude each other on this file system");
    } else if (run.door.config.multinode) {
      Fail(run, "byte-range locks", host, failure,
           "with MULTINODE the nodes rely on them: keep the board's files on a file system "
           "whose locks work between processes (ext4, NFSv4), not one mounted without locks");
    } else {
      Warn(run, "byte-range locks", host, failure,
           "harmless for one node; before MULTINODE, move the board's files to a file system "
           "whose locks work (ext4, NFSv4)");
    }
  }
}

}  // namespace

int InstallationReport::Count(CheckStatus status) const {
  return int(std::count_if(lines.begin(), lines.end(),
                           [status](const CheckLine& line) { return line.status == status; }));
}

// Runs the checks in the order in which they feed one another: the configuration gives the paths,
// the board's settings lead to the conferences, and the drives and locked files noted on the way
// are judged at the end. Without a usable configuration the report still covers the catalogue and
// the ports.
InstallationReport CheckInstallation(const InstallationCheck& check) {
  CheckRun run{check, {}, {}, {}, {}, {}, {}};
  run.door.homeDir = check.homeDir;
  // Set before the configuration is read, so that a WORK= line replaces it and a file without one
  // leaves it in place.
  run.door.config.work = check.homeDir + "KXWORK/";
  CheckCatalogue(run);
  bool configured = CheckConfiguration(run);
  // Remembers where the configuration lines end, because the drive lines belong there but cannot
  // be written until the other checks have run.
  size_t mappingAt = run.report.lines.size();
  CheckPorts(run);
  if (configured) {
    if (CheckBoardConfig(run)) {
      CheckCallerLog(run);
      CheckConferences(run);
    }
    // From here on the checks run even if PCBOARD.DAT could not be read. CheckScreens then finds
    // no names for the board's own screens and looks for the door's.
    CheckUserFile(run);
    CheckExclusionFile(run);
    CheckProtocols(run);
    CheckScreens(run);
    CheckArchivers(run);
    CheckWorkDirectory(run);
    CheckLocalDirectory(run, "LOCALQWK", run.door.config.localQwk,
                        "leaves a local session's packet");
    CheckLocalDirectory(run, "LOCALREP", run.door.config.localRep,
                        "takes a local session's replies");
    CheckLocks(run);
  }
  InsertDriveLines(run, mappingAt);
  // The explicit move is needed because report is a member of a local object, and a plain return
  // would copy it.
  return std::move(run.report);
}

// The status words all take five characters, so the subjects line up below each other. A remedy
// given with an Ok line is not shown.
std::string FormatCheckLine(const CheckLine& line) {
  std::string text = line.status == CheckStatus::Ok        ? "ok   "
                     : line.status == CheckStatus::Warning ? "warn "
                                                           : "FAIL ";
  text += line.subject + ": ";
  if (!line.file.empty()) text += line.file + ": ";
  text += line.result;
  if (!line.remedy.empty() && line.status != CheckStatus::Ok) text += " -- to fix: " + line.remedy;
  // Parts of the text come straight from configuration files and the environment. Control
  // characters are replaced so that each check stays on one line: a tab in a quoted setting shows
  // as "?".
  for (char& c : text) {
    // Where char is signed, bytes above 127 would be negative and count as control characters; the
    // conversion keeps accented letters as they are.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = '?';
  }
  return text;
}

// The command-line form of the check: it gathers the request from the process's surroundings,
// writes the report to fd and returns 1 if at least one line failed. Warnings alone still return
// 0.
int RunInstallationCheck(const std::string& commandLine, int fd) {
  InstallationCheck check;
  std::string cwd = platform::CurrentDir();
  // The checks append file names directly to this directory, so it has to end in a slash, and the
  // root must not get a second one.
  check.homeDir = (!cwd.empty() && cwd.back() == '/') ? cwd : cwd + "/";
  check.configFile = ParseCommandLine(commandLine).configFile;
  check.searchPath = platform::ChildSearchPath();
  InstallationReport report = CheckInstallation(check);

  int failed = report.Count(CheckStatus::Failed);
  int warned = report.Count(CheckStatus::Warning);
  std::string out =
      "korvex --check: the door in " + check.homeDir + ", configuration " + check.configFile + "\n";
  for (const CheckLine& line : report.lines) out += FormatCheckLine(line) + "\n";
  out += "korvex --check: " + Plural(long(report.lines.size()), "check") + ", " +
         std::to_string(failed) + " failed, " + Plural(warned, "warning") +
         (failed ? ": mend the FAIL lines before callers come\n" : ": ready for callers\n");
  // write may take part of the text, so the loop carries on from what was taken: after 4096 of
  // 5000 bytes it offers the remaining 904. A call interrupted by a signal is repeated; another
  // error ends the output but leaves the return code as the checks decided it.
  for (size_t done = 0; done < out.size();) {
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return failed ? 1 : 0;
}

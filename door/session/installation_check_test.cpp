// The installation check on a board that passes and on boards with one
// fault each: the report names that fault and no other.
#include "door/session/installation_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/files.h"
#include "platform/test_temp_dir.h"
#include "testsupport/board_writer.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedCwd;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;
using testsupport::BoardPaths;
using testsupport::BoardPlan;
using testsupport::MessagePlan;

// Builds a complete board in a temporary directory, runs the installation check on it and tests
// the formatted report lines. An untouched board must give no FAIL; each row of a table then
// changes one thing on a fresh board and names the line that must appear. CheckedInstallation
// holds the directory, the written paths and the check's settings, so a change has to come after
// its constructor and before Run(). Run() maps drive C to the directory and works from the door's
// own.
MessagePlan Message(int32_t number, std::string text) {
  MessagePlan m;
  m.number = number;
  m.subject = "MESSAGE " + std::to_string(number);
  m.text = std::move(text);
  return m;
}

// The sample's door files and configuration (LOCALQWK and LOCALREP in
// C:\QWK\), two conferences with messages and the sysop's door record.
BoardPlan CheckedBoard() {
  BoardPlan plan;
  plan.sampleConfig = true;
  plan.caller.name = "SYSOP";
  plan.doorUser.present = true;
  plan.doorUser.protocolLetter = 'Z';
  testsupport::BoardConference main;
  main.record.name = "MAIN BOARD";
  main.messages = {Message(1, "Hello."), Message(2, std::string(300, 'x')), Message(3, "Bye.")};
  testsupport::BoardConference general;
  general.record.name = "GENERAL";
  general.lowMessage = 5;
  // Number 6 is left out, so the range 5 to 7 holds two messages; the passing test looks for that
  // count.
  general.messages = {Message(5, "One."), Message(7, "Two.")};
  plan.conferences = {main, general};
  plan.welcomeLines = {"Welcome."};
  plan.goodbyeLines = {"Goodbye."};
  return plan;
}

struct CheckedInstallation {
  // Declared first because bin is initialised from it, and so destroyed last, after nodeLock,
  // which may hold a lock inside it.
  TempDir dir;
  BoardPaths paths;
  InstallationCheck check;
  std::string bin = dir / "bin";
  platform::DirectoryLock nodeLock;  // a door running on the node, when taken

  CheckedInstallation() {
    paths = testsupport::WriteBoard(dir.path, CheckedBoard());
    fs::create_directories(dir / "QWK");
    // The door's PATH: a directory of its own with the two archivers.
    fs::create_directories(bin);
    // Links instead of copies: PkzipMissingFromPath can remove one without touching the built
    // program.
    for (const char* program : {"PKZIP", "PKUNZIP"})
      fs::create_symlink(std::string(KORVEX_BIN_DIR) + "/" + program, bin + "/" + program);
    check.homeDir = paths.doorDir + "/";
    check.configFile = "KORVEX.CFG";
    check.searchPath = bin + ":/usr/bin:/bin";
  }
  ~CheckedInstallation() {
    // A directory a case closed must open again to be removed.
    std::error_code ignored;
    // Runs before the members are destroyed, while the directory still exists. The error_code
    // matters on boards that never got a KXWORK: a throw from a destructor would end the test
    // program.
    fs::permissions(paths.doorDir + "/KXWORK", fs::perms::owner_all, ignored);
  }

  // The report's lines; with `unprivileged` the check runs in a child that
  // has dropped root's rights, so that permissions count as for the door's
  // own user.
  std::vector<std::string> Run(bool unprivileged = false) {
    ScopedEnv drive("KORVEX_DRIVE_C", dir.path.c_str());
    ScopedCwd cwd(paths.doorDir);
    // Root passes permission checks whatever the mode bits say, so only root needs the child;
    // other users run the check in this process.
    if (unprivileged && geteuid() == 0) return RunAsNobody();
    std::vector<std::string> lines;
    for (const CheckLine& line : CheckInstallation(check).lines)
      lines.push_back(FormatCheckLine(line));
    return lines;
  }

  std::vector<std::string> RunAsNobody() {
    // Everything but what the case took away stays open to the child.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path)) {
      // Changing the mode through a link would reach the program it points to, outside the board;
      // KXWORK must keep the mode the case gave it.
      if (entry.is_symlink() || entry.path().filename() == "KXWORK") continue;
      fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    }
    fs::permissions(dir.path, fs::perms::all, fs::perm_options::add);
    int out[2];
    if (pipe(out) != 0) return {"pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
      close(out[0]);
      // The group goes first: once the user is no longer root, the process may not change its
      // group.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      std::string text;
      for (const CheckLine& line : CheckInstallation(check).lines)
        text += FormatCheckLine(line) + "\n";
      for (size_t done = 0; done < text.size();) {
        ssize_t n = write(out[1], text.data() + done, text.size() - done);
        if (n <= 0) _exit(4);
        done += size_t(n);
      }
      // Ends the child without unwinding: a normal return would run the inherited destructors and
      // remove the board under the parent.
      _exit(0);
    }
    // While the parent keeps its own write end open, read never reports the end of the data and
    // the loop below would hang.
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    // Waits only after the pipe is drained; a child with more text than the pipe holds would
    // otherwise block in write while the parent waits.
    waitpid(pid, &status, 0);
    // Exit code 3 means the rights could not be dropped, 4 that writing to the pipe failed. The
    // printed value is the raw wait status, where code 3 shows as 768.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Keeps the lines that start with p: rfind from position 0 can match only there, so a FAIL later
// in a line does not count.
std::vector<std::string> WithPrefix(const std::vector<std::string>& lines, const std::string& p) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.rfind(p, 0) == 0) found.push_back(line);
  return found;
}

TEST(InstallationCheck, AnInstalledBoardPassesEveryCheck) {
  CheckedInstallation installation;
  std::vector<std::string> lines = installation.Run();
  EXPECT_TRUE(WithPrefix(lines, "FAIL").empty()) << Joined(lines);
  // Each part of the installation has its line, naming the file read.
  for (const char* expected :
       {"ok   configuration: KORVEX.CFG (", "ok   drive C: KORVEX_DRIVE_C=",
        "ok   PCBOARD.DAT: C:\\PCB\\PCBOARD.DAT (", "ok   conference file: ",
        "ok   message base of conference 0 (MAIN BOARD): C:\\PCB\\MAIN\\MSGS (",
        "ok   message base of conference 1 (GENERAL): ", "ok   KORVEX.USR: ", "ok   protocol Z (",
        "ok   ZIP: ZIP=PKZIP -A: runs ",
        "ok   UNZIP: ", "ok   work directory: ", "ok   LOCALQWK: ", "ok   byte-range locks: "})
    EXPECT_EQ(WithPrefix(lines, expected).size(), 1u) << expected << " in\n" << Joined(lines);
  std::vector<std::string> general =
      WithPrefix(lines, "ok   message base of conference 1 (GENERAL): ");
  ASSERT_EQ(general.size(), 1u);
  EXPECT_NE(general[0].find("messages 5 to 7: 2 read"), std::string::npos) << general[0];
}

// One row of the table. line is matched at the start of a report line and says anywhere in that
// same line, so naming the right part for another reason is not enough.
struct BrokenBoard {
  const char* name;
  std::function<void(CheckedInstallation&)> breakIt;
  // The one line the report must have: a FAIL, or a warning only.
  const char* line;
  const char* says;
  bool unprivileged = false;
};

// Cuts a file to length bytes. An index has four bytes per message, so a cut at 8 leaves the
// entries of the first two.
void Truncate(const std::string& path, off_t length) {
  ASSERT_EQ(truncate(path.c_str(), length), 0) << path;
}

void AddConfigLine(CheckedInstallation& i, const std::string& line) {
  std::string text = testsupport::ReadFileBytes(i.paths.doorConfig);
  testsupport::WriteFileBytes(i.paths.doorConfig, text + line + "\r\n");
}

// Each row gets its own board, so the order of rows does not matter. The name becomes part of the
// test's name and must be unique, without blanks or punctuation.
const BrokenBoard BROKEN_BOARDS[] = {
    {"MissingConferenceBase", [](CheckedInstallation& i) { fs::remove(i.paths.messageBases[1]); },
     "FAIL message base of conference 1 (GENERAL): C:\\PCB\\CONF1\\MSGS (", "does not exist"},
    {"BaseCutInsideAHeader",
     // The file ends 60 bytes into message 3's header block.
     [](CheckedInstallation& i) {
       // Entry 2, counted from 0, is message 3's. Blocks count from 1, so a header in block 8, for
       // example, starts at byte 896 and the file is cut at 956.
       int32_t block = testsupport::ReadStoredIndexEntry(i.paths.messageBases[0] + ".NDX", 2);
       Truncate(i.paths.messageBases[0], off_t(block - 1) * 128 + 60);
     },
     "FAIL message base of conference 0 (MAIN BOARD): ",
     "message 3: the file ends inside its header"},
    {"IndexEndsBeforeTheHighestMessage",
     [](CheckedInstallation& i) { Truncate(i.paths.messageBases[0] + ".NDX", 8); },
     "FAIL message base of conference 0 (MAIN BOARD): ", "the index ends at 2"},
    {"UnreadableWorkDirectory",
     [](CheckedInstallation& i) {
       fs::create_directories(i.paths.doorDir + "/KXWORK");
       // Root could still list a directory without any rights, so this row ends in true for the
       // unprivileged run.
       fs::permissions(i.paths.doorDir + "/KXWORK", fs::perms::none);
     },
     "FAIL work directory: C:\\KORVEX\\KXWORK (", "cannot be listed: Permission denied", true},
    {"PkzipMissingFromPath", [](CheckedInstallation& i) { fs::remove(i.bin + "/PKZIP"); },
     "FAIL ZIP: ZIP=PKZIP -A: ", "PKZIP is not found on the door's PATH"},
    {"LocksNotWorkingWithMultinode",
     [](CheckedInstallation& i) {
       // The same failing probe yields a FAIL with this line and a warning without it, as the row
       // LocksNotWorkingOnOneNode shows.
       AddConfigLine(i, "MULTINODE=YES");
       i.check.probeLocks = [](const std::string&) { return std::string("no locks here"); };
     },
     "FAIL byte-range locks: ", "no locks here"},
    {"BatchFileWithoutRunBit",
     [](CheckedInstallation& i) {
       // Replaces the whole mode, so no execute bit is left for anyone; even root cannot run such
       // a file directly.
       fs::permissions(i.paths.doorDir + "/KXSZ", fs::perms::owner_read | fs::perms::owner_write);
     },
     "FAIL protocol Z (Zmodem (batch)): ", "KXSZ not executable"},
    {"UserTreeLinkOutsideTheFile",
     // Record 1's afterLink (offset 2 of the record, after the 16-byte header).
     [](CheckedInstallation& i) {
       std::string bytes = testsupport::ReadFileBytes(i.paths.doorUserFile);
       bytes[16 + 2] = 5;
       testsupport::WriteFileBytes(i.paths.doorUserFile, bytes);
     },
     "FAIL KORVEX.USR: ", "record 1 links to record 5"},
    {"SpeedKeyWithoutComma", [](CheckedInstallation& i) { AddConfigLine(i, "2400=200"); },
     "FAIL configuration: KORVEX.CFG line ", "Fatal Error 5"},
    // Warnings: the door runs, but not as the sysop may think.
    {"BareMultinodeLine", [](CheckedInstallation& i) { AddConfigLine(i, "MULTINODE"); },
     "warn configuration: KORVEX.CFG line ",
     "\"MULTINODE\" is ignored: no \"=\": multinode mode stays off"},
    {"DoorRunningOnTheNode",
     [](CheckedInstallation& i) {
       fs::create_directories(i.paths.doorDir + "/KXWORK");
       std::string error;
       // The lock is kept in the installation, not in this function, so it is still held when the
       // check runs.
       ASSERT_EQ(i.nodeLock.Take(i.paths.doorDir + "/KXWORK", error),
                 platform::DirectoryLock::LOCKED);
     },
     "warn work directory: ", "a door is running on this node now"},
    {"LocksNotWorkingOnOneNode",
     [](CheckedInstallation& i) {
       i.check.probeLocks = [](const std::string&) { return std::string("no locks here"); };
     },
     "warn byte-range locks: ", "no locks here"},
};

class BrokenBoardTest : public ::testing::TestWithParam<BrokenBoard> {};

// For a FAIL row the matching line must also be the only FAIL, so a fault that spreads to another
// check is caught; for a warn row no FAIL may appear.
TEST_P(BrokenBoardTest, TheReportNamesThatFaultAlone) {
  const BrokenBoard& broken = GetParam();
  CheckedInstallation installation;
  broken.breakIt(installation);
  std::vector<std::string> lines = installation.Run(broken.unprivileged);
  std::vector<std::string> named;
  for (const std::string& line : WithPrefix(lines, broken.line))
    if (line.find(broken.says) != std::string::npos) named.push_back(line);
  ASSERT_EQ(named.size(), 1u) << Joined(lines);
  EXPECT_NE(named[0].find(" -- to fix: "), std::string::npos) << named[0];
  bool warning = std::string(broken.line).rfind("warn", 0) == 0;
  EXPECT_EQ(WithPrefix(lines, "FAIL").size(), warning ? 0u : 1u) << Joined(lines);
}

INSTANTIATE_TEST_SUITE_P(OneFaultEach, BrokenBoardTest, ::testing::ValuesIn(BROKEN_BOARDS),
                         [](const auto& board) { return std::string(board.param.name); });

}  // namespace

// PKZIP and PKUNZIP as the door runs them: the real programs on real
// archives, checked with Info-ZIP's unzip, and hostile archives built with
// libzip and Info-ZIP's zip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/test_temp_dir.h"
#include "testsupport/zip_writer.h"

namespace {

using platform::testing::Exists;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;
using testsupport::MessageText;

// Result of one Shell call. The status keeps its -1 when the shell itself did not exit normally,
// which no test expects, so such a run fails the status check.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs a shell command line in `dir` and collects its exit status and output.
ToolRun Shell(const TempDir& dir, const std::string& command) {
  // The redirections bind to the last command of the line, so in "cd src && zip ..." it is zip's
  // output that is captured. An assignment such as "KORVEX_UNZIP_LIMIT=1M " may stand in front of
  // the tool's name, because `command` goes to the shell as it is.
  std::string line = "cd " + platform::QuoteArgument(dir.path) + " && " + command + " >" +
                     platform::QuoteArgument(dir / ".out") + " 2>" +
                     platform::QuoteArgument(dir / ".err");
  int raw = std::system(line.c_str());
  ToolRun run;
  // A tool killed by a signal is reported by the shell as 128 plus the signal number, for instance
  // 139 for SIGSEGV (11). A crash therefore cannot pass for the 0, 1 or 2 the tests look for.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadFile(dir / ".out");
  run.err = ReadFile(dir / ".err");
  // Both capture files lie in the scratch directory itself and must be gone before the test lists
  // it: the random damage test accepts three names there and no others.
  std::filesystem::remove(dir / ".out");
  std::filesystem::remove(dir / ".err");
  return run;
}

std::string Tool(const char* name) {
  return platform::QuoteArgument(std::string(KORVEX_BIN_DIR) + "/" + name);
}

std::string Q(const std::string& text) {
  return platform::QuoteArgument(text);
}

// unzip -Z1 prints bare names, one to a line, in archive order. They are left unsorted, so
// comparing them also checks the order in which PKZIP wrote its entries.
std::vector<std::string> Listing(const TempDir& dir, const std::string& archive) {
  ToolRun run = Shell(dir, "unzip -Z1 " + Q(archive));
  std::vector<std::string> names;
  size_t at = 0;
  while (at < run.out.size()) {
    size_t end = run.out.find('\n', at);
    names.push_back(run.out.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// Includes names that start with a dot, so a temporary file left behind by PKUNZIP shows up in the
// result.
std::vector<std::string> DirEntries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  // directory_iterator promises no order. Sorting by bytes puts capitals before small letters, so
  // expected lists are written like "BAD.ZIP", "GOOD.ZIP", "dest".
  std::sort(names.begin(), names.end());
  return names;
}

// One entry of an archive built for a test, deflated at the highest level.
using Entry = testsupport::ZipEntry;

// WriteZip reports success as an empty string. ASSERT_EQ needs a void function and on failure
// leaves just this helper: the calling test is marked failed but runs on.
void BuildZip(const std::string& path, const std::vector<Entry>& entries) {
  ASSERT_EQ(testsupport::WriteZip(path, entries, 9), "");
}

// A packet directory as the door leaves it before packing.
struct PacketDir : TempDir {
  // Kept in memory as well as on disk, so that unpacked bytes can be compared with what was
  // packed. The TempDir base is built first, so `path` is ready for the constructor.
  std::string messages = MessageText(300000);
  PacketDir() {
    std::filesystem::create_directory(path + "/work");
    WriteFile(path + "/work/MESSAGES.DAT", messages);
    WriteFile(path + "/work/CONTROL.DAT", "My BBS\r\nSomewhere\r\n");
    WriteFile(path + "/work/001.NDX", std::string(25, '\x05'));
    WriteFile(path + "/work/MYBBS.PNT", std::string(8, '\0'));
  }
  // An empty name gives the work directory itself with a trailing slash, which the failure test
  // passes as an input that is not a file.
  std::string Work(const std::string& name) const { return path + "/work/" + name; }
};

TEST(Pkzip, PacksTheListedFilesIntoAPacketUnzipAccepts) {
  PacketDir dir;
  // CR LF and LF lines, blanks around names, an empty line and a DOS end mark.
  WriteFile(dir.Work("INCLUDE.FLS"), dir.Work("MESSAGES.DAT") + "\r\n  " + dir.Work("001.NDX") +
                                         "  \r\n\r\n" + dir.Work("CONTROL.DAT") + "\n" +
                                         dir.Work("MYBBS.PNT") + "\r\n\x1a");
  for (const char* level : {"-ex", "-es"}) {
    // The third character of the option names the packet: "-ex" makes PX.QWK and "-es" makes
    // PS.QWK, the two files whose sizes are compared after the loop.
    std::string packet = dir.Work(std::string("P") + char(toupper(level[2])) + ".QWK");
    ToolRun run = Shell(
        dir, Tool("PKZIP") + " -A " + level + " " + Q(packet) + " @" + Q(dir.Work("INCLUDE.FLS")));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("MESSAGES.DAT"), std::string::npos);
    ToolRun test = Shell(dir, "unzip -t " + Q(packet));
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    // The entries must come in the order of the list file, with the directory part of each path
    // dropped.
    EXPECT_EQ(Listing(dir, packet),
              (std::vector<std::string>{"MESSAGES.DAT", "001.NDX", "CONTROL.DAT", "MYBBS.PNT"}));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 300000 bytes.
    EXPECT_TRUE(Shell(dir, "unzip -p " + Q(packet) + " MESSAGES.DAT").out == dir.messages);
    // A small file that deflate would not shrink is stored (CONTROL.DAT's
    // 19 bytes); 25 equal bytes and 8 NULs shrink and are deflated.
    const std::string info = Shell(dir, "unzip -Z " + Q(packet)).out;
    for (const char* name : {"MESSAGES.DAT", "001.NDX", "CONTROL.DAT", "MYBBS.PNT"}) {
      // Finds the start of the entry's own line: first the name with its leading blank, then back
      // to the newline before it. Searching for the method from there keeps it from being read off
      // an earlier entry.
      const size_t line = info.rfind('\n', info.find(std::string(" ") + name));
      // In unzip -Z output "b-" marks a binary entry without extra field or extended local header,
      // and the method follows it. The pattern is four characters long, hence the + 4, and so is
      // the method's name.
      const std::string method = info.substr(info.find(" b- ", line) + 4, 4);
      // "stor" means stored, "defX" deflated at maximum compression and "defF" deflated fast, so
      // the level asked for must also be recorded in the entry.
      EXPECT_EQ(method, std::string(name) == "CONTROL.DAT" ? "stor"
                        : level[2] == 'x'                  ? "defX"
                                                           : "defF")
          << name << " " << level;
    }
  }
  auto best = std::filesystem::file_size(dir.Work("PX.QWK"));
  auto fast = std::filesystem::file_size(dir.Work("PS.QWK"));
  EXPECT_LT(best, fast);
  EXPECT_LT(best, dir.messages.size() / 2);
}

TEST(Pkzip, AddsToAnExistingArchiveReplacingTheSameNameInAnyCase) {
  PacketDir dir;
  std::string packet = dir / "MYBBS.QWK";
  ASSERT_EQ(Shell(dir, Tool("PKZIP") + " -A -es " + Q(packet) + " " + Q(dir.Work("CONTROL.DAT")) +
                           " " + Q(dir.Work("001.NDX")))
                .status,
            0);
  // A new archive gets a new file's mode; an archive added to keeps its own.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(std::filesystem::status(packet).permissions(), std::filesystem::perms(0666 & ~mask));
  // 0640 differs from the 0644 that the usual mask would give, so the last check can tell a kept
  // mode from a fresh one.
  std::filesystem::permissions(packet, std::filesystem::perms(0640));
  WriteFile(dir / "control.dat", "new control\r\n");
  ToolRun run = Shell(
      dir, Tool("PKZIP") + " -a -ex " + Q(packet) + " control.dat " + Q(dir.Work("MESSAGES.DAT")));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Shell(dir, "unzip -t " + Q(packet)).status, 0);
  // CONTROL.DAT is gone from its first place, and control.dat stands after 001.NDX under its new
  // spelling: the replacement is a removal followed by an addition at the end.
  EXPECT_EQ(Listing(dir, packet),
            (std::vector<std::string>{"001.NDX", "control.dat", "MESSAGES.DAT"}));
  EXPECT_EQ(Shell(dir, "unzip -p " + Q(packet) + " control.dat").out, "new control\r\n");
  EXPECT_EQ(std::filesystem::status(packet).permissions(), std::filesystem::perms(0640));
}

TEST(Pkzip, TakesDosPathsAndAnEmptyArchiveFile) {
  PacketDir dir;
  // The tool inherits this through the shell. It lets C:\WORK\messages.dat lead to
  // work/MESSAGES.DAT in the scratch directory, whatever the case of the letters.
  platform::testing::ScopedEnv drive("KORVEX_DRIVE_C", dir.path.c_str());
  WriteFile(dir.Work("INCLUDE.FLS"), "C:\\WORK\\messages.dat\r\nc:\\work\\CONTROL.DAT\r\n");
  // A packet file the door created empty while testing for it.
  WriteFile(dir.Work("MYBBS.QWK"), "");
  // Each backslash is halved twice: four in the source are two in the command line, and the shell
  // turns those into one, so PKZIP receives C:\WORK\MYBBS.QWK.
  ToolRun run =
      Shell(dir, Tool("PKZIP") + " -A -es C:\\\\WORK\\\\MYBBS.QWK @C:\\\\WORK\\\\INCLUDE.FLS");
  ASSERT_EQ(run.status, 0) << run.err;
  // The list says messages.dat, but the entry takes the spelling of the file on disk.
  EXPECT_EQ(Listing(dir, dir.Work("MYBBS.QWK")),
            (std::vector<std::string>{"MESSAGES.DAT", "CONTROL.DAT"}));
  EXPECT_EQ(Shell(dir, "unzip -t " + Q(dir.Work("MYBBS.QWK"))).status, 0);
}

TEST(Pkzip, FailuresNameTheFileAndLeaveTheArchiveAsItWas) {
  PacketDir dir;
  std::string packet = dir / "MYBBS.QWK";
  ASSERT_EQ(
      Shell(dir, Tool("PKZIP") + " -A " + Q(packet) + " " + Q(dir.Work("CONTROL.DAT"))).status, 0);
  // Every case below is held against these bytes, so even a rewrite with the same contents but
  // another layout would count as a change.
  const std::string before = ReadFile(packet);
  WriteFile(dir / "NOTZIP.QWK", "this is not an archive at all");
  // The good file comes first, so the run fails after PKZIP has already met something it could
  // add.
  WriteFile(dir / "LIST", dir.Work("CONTROL.DAT") + "\r\n" + dir.Work("GONE.DAT") + "\r\n");
  WriteFile(dir / "EMPTY", "\r\n");
  // `args` follows "-A -ex" on the command line, and `named` must appear in the error output.
  // Status 1 stands for a file or archive that failed, 2 for a command line that is wrong in
  // itself.
  struct Case {
    std::string args, named;
    int status;
  } cases[] = {
      {Q(packet) + " @" + Q(dir / "NOLIST"), "NOLIST", 1},
      {Q(packet) + " @" + Q(dir / "LIST"), "GONE.DAT", 1},
      {Q(packet) + " " + Q(dir.Work("MESSAGES.DAT")) + " " + Q(dir / "MISSING.DAT"), "MISSING.DAT",
       1},
      {Q(packet) + " " + Q(dir.Work("")), "work", 1},
      {Q(packet) + " @" + Q(dir / "EMPTY"), "EMPTY", 1},
      {Q(dir / "NODIR/X.QWK") + " " + Q(dir.Work("CONTROL.DAT")), "NODIR/X.QWK", 1},
      {Q(dir.Work("CONTROL.DAT") + "/X.QWK") + " " + Q(dir.Work("001.NDX")), "X.QWK", 1},
      {Q(dir / "NOTZIP.QWK") + " " + Q(dir.Work("001.NDX")), "NOTZIP.QWK", 1},
      {"-ez " + Q(packet) + " " + Q(dir.Work("001.NDX")), "-ez", 2},
      {Q(packet), "", 2},
  };
  for (const Case& c : cases) {
    ToolRun run = Shell(dir, Tool("PKZIP") + " -A -ex " + c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(ReadFile(packet), before) << c.args;
  }
  EXPECT_EQ(ReadFile(dir / "NOTZIP.QWK"), "this is not an archive at all");
  EXPECT_FALSE(Exists(dir / "NODIR"));
}

// A destination directory inside a scratch directory, to see that nothing
// lands beside it.
struct UnzipDir : TempDir {
  std::string dest = path + "/dest";
  UnzipDir() { std::filesystem::create_directories(path + "/dest"); }
  // `options` goes in unquoted so that the shell splits it into words, while both paths are quoted
  // and stay one argument each.
  ToolRun Unzip(const std::string& options, const std::string& archive) {
    return Shell(*this, Tool("PKUNZIP") + " " + options + " " + Q(archive) + " " + Q(dest));
  }
};

TEST(Pkunzip, RoundTripFromPkzipKeepsBytesAndDates) {
  PacketDir packet;
  UnzipDir dir;
  std::string archive = dir / "MYBBS.REP";
  ASSERT_EQ(Shell(dir, Tool("PKZIP") + " -A -ex " + Q(archive) + " " +
                           Q(packet.Work("MESSAGES.DAT")) + " " + Q(packet.Work("MYBBS.PNT")))
                .status,
            0);
  ToolRun run = dir.Unzip("-O", archive);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(DirEntries(dir.dest), (std::vector<std::string>{"MESSAGES.DAT", "MYBBS.PNT"}));
  EXPECT_TRUE(ReadFile(dir.dest + "/MESSAGES.DAT") == packet.messages);
  EXPECT_EQ(ReadFile(dir.dest + "/MYBBS.PNT"), std::string(8, '\0'));
  // The stored DOS time has two-second steps.
  auto stamp = [](const std::string& p) {
    struct stat st;
    stat(p.c_str(), &st);
    return st.st_mtime;
  };
  // A file written at second 13, for example, can come back as 12 or 14. The bound of 2 covers
  // that step and little else.
  EXPECT_LE(std::abs(stamp(dir.dest + "/MESSAGES.DAT") - stamp(packet.Work("MESSAGES.DAT"))), 2);
}

TEST(Pkunzip, ExtractsAnInfoZipArchiveFlatAndSkipsDirectories) {
  UnzipDir dir;
  std::filesystem::create_directories(dir / "src/sub");
  WriteFile(dir / "src/sub/MYBBS.MSG", MessageText(5000));
  WriteFile(dir / "src/TOP.TXT", "top\r\n");
  // With -r, zip also stores an entry for the directory "sub/" itself. That entry must leave no
  // trace, and sub/MYBBS.MSG must land directly in the destination.
  ASSERT_EQ(Shell(dir, "cd src && zip -qr ../R.ZIP sub TOP.TXT").status, 0);
  ToolRun run = dir.Unzip("", dir / "R.ZIP");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(DirEntries(dir.dest), (std::vector<std::string>{"MYBBS.MSG", "TOP.TXT"}));
  EXPECT_TRUE(ReadFile(dir.dest + "/MYBBS.MSG") == MessageText(5000));
}

TEST(Pkunzip, OverwritesOnlyWithTheOptionAndNeverFollowsALink) {
  UnzipDir dir;
  // The second name checks flattening: "./sub/./OTHER." becomes "OTHER.", with its final dot kept.
  BuildZip(dir / "R.ZIP", {{"MYBBS.MSG", "new"}, {"./sub/./OTHER.", "other"}});
  WriteFile(dir.dest + "/MYBBS.MSG", "old");
  ToolRun refused = dir.Unzip("", dir / "R.ZIP");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("MYBBS.MSG"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(dir.dest + "/MYBBS.MSG"), "old");
  EXPECT_FALSE(Exists(dir.dest + "/OTHER."));  // nothing written at all

  ASSERT_EQ(dir.Unzip("-O", dir / "R.ZIP").status, 0);
  EXPECT_EQ(ReadFile(dir.dest + "/MYBBS.MSG"), "new");
  EXPECT_EQ(ReadFile(dir.dest + "/OTHER."), "other");

  // A link planted in the destination is replaced, its target untouched.
  WriteFile(dir / "outside", "keep");
  std::filesystem::remove(dir.dest + "/MYBBS.MSG");
  std::filesystem::create_symlink(dir / "outside", dir.dest + "/MYBBS.MSG");
  // Files are renamed into place, and a rename replaces the link itself. Opening the name for
  // writing would have gone through the link and changed `outside`.
  ASSERT_EQ(dir.Unzip("-o", dir / "R.ZIP").status, 0);
  EXPECT_EQ(ReadFile(dir / "outside"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.dest + "/MYBBS.MSG"));
  EXPECT_EQ(ReadFile(dir.dest + "/MYBBS.MSG"), "new");
}

TEST(Pkunzip, RefusesHostileArchivesBeforeWritingAnything) {
  UnzipDir dir;
  // 30 MiB is well under the default limit of 64 MiB, so this archive has to be refused for
  // something other than its total size.
  std::string bomb(30 << 20, '\0');
  std::vector<Entry> many;
  // One more than MAX_ENTRIES.
  for (int i = 0; i < 1001; ++i) many.push_back({"F" + std::to_string(i), "x"});
  // In the first case a harmless entry precedes the bad one, so an empty destination shows that
  // checking came before writing. "a/../../x" enters a, returns to the destination and then leaves
  // it. The two names in "same flat name" differ in directory and case, yet would become one file.
  // An entry's optional third value is its Unix mode, which carries the file type.
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string complaint;
  } cases[] = {
      {"climbing name", {{"MYBBS.MSG", "ok"}, {"../x", "evil"}}, "climbs out"},
      {"climbing deeper", {{"a/../../x", "evil"}}, "climbs out"},
      {"backslash climb", {{"..\\x", "evil"}}, "climbs out"},
      {"absolute name", {{"/etc/x", "evil"}}, "absolute"},
      {"DOS root", {{"\\x", "evil"}}, "absolute"},
      {"drive", {{"C:x", "evil"}}, "drive"},
      {"control character", {{"MY\x1b[2JBBS.MSG", "evil"}}, "control character"},
      {"newline", {{"A\nB", "evil"}}, "control character"},
      {"symlink", {{"MYBBS.MSG", "/etc/passwd", S_IFLNK | 0777}}, "symbolic link"},
      {"device", {{"TTY", "", S_IFCHR | 0666}}, "not a regular file"},
      {"fifo", {{"PIPE", "", S_IFIFO | 0666}}, "not a regular file"},
      {"long name", {{std::string(300, 'N'), "x"}}, "too long"},
      {"same flat name", {{"a/MYBBS.MSG", "1"}, {"b/mybbs.msg", "2"}}, "second file"},
      {"no name", {{"sub/.", "x"}}, "no file name"},
      {"unpacking name", {{"A", "1"}, {".PKUNZIP.1.0", "2"}}, "reserved"},
      {"too many entries", many, "entries"},
      {"zip bomb", {{"MYBBS.MSG", bomb}}, "zip bomb"},
  };
  for (const Case& c : cases) {
    BuildZip(dir / "H.ZIP", c.entries);
    // -O rules out a refusal because of existing files, so the complaint must come from the
    // archive.
    ToolRun run = dir.Unzip("-O", dir / "H.ZIP");
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find(c.complaint), std::string::npos) << c.what << ": " << run.err;
    EXPECT_TRUE(DirEntries(dir.dest).empty()) << c.what;
    // This is where "../x", taken from dest, would land.
    EXPECT_FALSE(Exists(dir / "x")) << c.what;
  }
  // Control characters are shown escaped, never sent to the screen raw.
  BuildZip(dir / "H.ZIP", {{"MY\x1b[2JBBS.MSG", "evil"}});
  EXPECT_NE(dir.Unzip("-O", dir / "H.ZIP").err.find("MY\\x1B[2JBBS.MSG"), std::string::npos);
  // One entry fewer than the refused archive is the most that unpacks.
  many.pop_back();
  BuildZip(dir / "H.ZIP", many);
  ToolRun most = dir.Unzip("-O", dir / "H.ZIP");
  EXPECT_EQ(most.status, 0) << most.err;
  EXPECT_EQ(DirEntries(dir.dest).size(), 1000u);
}

TEST(Pkunzip, RefusesASymlinkStoredByInfoZip) {
  UnzipDir dir;
  std::filesystem::create_directories(dir / "src");
  std::filesystem::create_symlink("/etc/passwd", dir / "src/MYBBS.MSG");
  // -y makes zip store the link itself instead of the file it points to. This repeats the symlink
  // case above with an archive from another writer.
  ASSERT_EQ(Shell(dir, "cd src && zip -qy ../L.ZIP MYBBS.MSG").status, 0);
  ToolRun run = dir.Unzip("-O", dir / "L.ZIP");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("symbolic link"), std::string::npos) << run.err;
  EXPECT_TRUE(DirEntries(dir.dest).empty());
}

TEST(Pkunzip, SizeLimitFromOptionOrEnvironment) {
  UnzipDir dir;
  // Each file fits in 1M (614,400 of 1,048,576 bytes), but the two together, 1,228,800 bytes, do
  // not, so the limit applies to the sum. 1200K is exactly that sum and must pass: reaching the
  // limit is allowed, exceeding it is not.
  BuildZip(dir / "R.ZIP", {{"A", MessageText(600 << 10)}, {"B", MessageText(600 << 10)}});
  // `env` ends in a blank so that it becomes an assignment before the command. An -L option wins
  // over the variable, and a value that is no size is a command line error (2), not a refused
  // archive (1).
  struct Case {
    std::string env, options;
    int status;
  } cases[] = {
      {"", "-O", 0},
      {"", "-O -L1M", 1},
      {"", "-O -L1200K", 0},
      {"KORVEX_UNZIP_LIMIT=1M ", "-O", 1},
      {"KORVEX_UNZIP_LIMIT=1M ", "-O -L2M", 0},
      {"KORVEX_UNZIP_LIMIT=lots ", "-O", 2},
      {"", "-O -Lx", 2},
  };
  for (const Case& c : cases) {
    // Starts each case with an empty destination, as files from a case that succeeded would spoil
    // the count below.
    std::filesystem::remove_all(dir.dest);
    std::filesystem::create_directories(dir.dest);
    ToolRun run = Shell(dir, c.env + Tool("PKUNZIP") + " " + c.options + " " + Q(dir / "R.ZIP") +
                                 " " + Q(dir.dest));
    EXPECT_EQ(run.status, c.status) << c.env << c.options << ": " << run.err;
    EXPECT_EQ(DirEntries(dir.dest).size(), c.status == 0 ? 2u : 0u) << c.env << c.options;
    if (c.status == 1) {
      EXPECT_NE(run.err.find("more than"), std::string::npos) << run.err;
    }
  }
}

TEST(Pkunzip, DamagedArchivesFailAndLeaveNothing) {
  UnzipDir dir;
  BuildZip(dir / "GOOD.ZIP", {{"MYBBS.MSG", MessageText(200000)}, {"MYBBS.PNT", "pointers"}});
  std::string good = ReadFile(dir / "GOOD.ZIP");
  std::string flipped = good;
  // Begins beyond the first local header (30 bytes plus a 9-byte name) and leaves the directory at
  // the end of the archive intact, so the damage lies in the compressed data. XOR with a nonzero
  // value changes every byte it touches.
  for (size_t i = 100; i < 400; ++i) flipped[i] = char(flipped[i] ^ 0x55);
  // An end record without a comment is 22 bytes long, so "end record only" describes a directory
  // that is not there, while "truncated" has lost both the directory and the end record.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"end record only", good.substr(good.size() - 22)},
      {"corrupt data", flipped},
      {"not a zip", "PK but not really a zip archive"},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "BAD.ZIP", c.bytes);
    ToolRun run = dir.Unzip("-O", dir / "BAD.ZIP");
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find("BAD.ZIP"), std::string::npos) << c.what << ": " << run.err;
    // For corrupt data this also covers cleaning up, since such damage may not show until the
    // entry is being unpacked.
    EXPECT_TRUE(DirEntries(dir.dest).empty()) << c.what;
  }
  ToolRun missing = dir.Unzip("-O", dir / "NONE.ZIP");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("NONE.ZIP"), std::string::npos);
  // The archive is a good one here, so the failure must come from the destination, which has to
  // exist beforehand.
  ToolRun noDest =
      Shell(dir, Tool("PKUNZIP") + " -O " + Q(dir / "GOOD.ZIP") + " " + Q(dir / "nodest"));
  EXPECT_EQ(noDest.status, 1);
  EXPECT_NE(noDest.err.find("nodest"), std::string::npos);
}

// Archives damaged at random places: PKUNZIP never crashes, and either
// unpacks or leaves nothing, never writing beside the destination.
TEST(Pkunzip, RandomlyDamagedArchivesNeverCrash) {
  UnzipDir dir;
  BuildZip(dir / "GOOD.ZIP",
           {{"MYBBS.MSG", MessageText(20000)}, {"sub/MYBBS.PNT", "pointers"}, {"dir/", ""}});
  const std::string good = ReadFile(dir / "GOOD.ZIP");
  // A fixed seed gives the same 150 archives on every run, so the round number in a failure
  // message is enough to repeat it.
  unsigned seed = 1;
  // Unsigned arithmetic wraps, which the generator relies on. The shift drops the lowest bits,
  // which repeat after very few steps. The first call yields 1103527590 >> 8 = 4310654.
  auto next = [&] { return (seed = seed * 1103515245 + 12345) >> 8; };
  for (int round = 0; round < 150; ++round) {
    std::string bytes = good;
    // Writes one to eight random bytes; in round 0, 4310654 % 8 is 6, so seven. A write may repeat
    // a position or the byte already there, and damage may fall where it does no harm, so status 0
    // is accepted too.
    for (int k = 0, n = 1 + int(next() % 8); k < n; ++k)
      bytes[next() % bytes.size()] = char(next());
    WriteFile(dir / "BAD.ZIP", bytes);
    std::filesystem::remove_all(dir.dest);
    std::filesystem::create_directories(dir.dest);
    ToolRun run = dir.Unzip("-O", dir / "BAD.ZIP");
    ASSERT_TRUE(run.status == 0 || run.status == 1) << "round " << round << ": " << run.err;
    std::vector<std::string> out = DirEntries(dir.dest);
    if (run.status == 1) {
      EXPECT_TRUE(out.empty()) << "round " << round;
      // One line of its own, not a sanitizer's report (which also ends with 1).
      EXPECT_EQ(run.err.rfind("PKUNZIP: ", 0), 0u) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    // Checked after success as well: no file may keep its temporary name.
    for (const std::string& name : out) EXPECT_EQ(name.find(".PKUNZIP."), std::string::npos);
    // Anything written beside the destination would appear as a fourth name.
    EXPECT_EQ(DirEntries(dir.path), (std::vector<std::string>{"BAD.ZIP", "GOOD.ZIP", "dest"}));
  }
}

}  // namespace

/*
 * Checks the global add and delete of conferences by writing a small KORVEX.USR into a temporary
 * directory, running the tool on it and comparing console text, exit code and file bytes. Most
 * cases call RunGlobalConference in the test process through RunTool; the last starts the built
 * programs from a shell. Expected bytes are the original file with single map bytes patched, so a
 * stray write anywhere else fails the comparison.
 */
#include "conftools/global_conference.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include "testsupport/pty_process.h"
#include "userfile/user_file_fixture.h"

using namespace userfile_fixture;
using conftools::RunGlobalConference;
using userfile::LIST_DROP;
using userfile::LIST_SELECT;

namespace {

const std::string ADD_TITLE = "Korvex - Global Add Conferences - Please Stand By\r\n\r\n\r\n";

// Five records whose byte 5 holds 0, 1, 2, 3 and 5; the names sort
// anywhere and the fixed parts carry links.
Bytes FiveUsers() {
  // 251 fixed bytes plus one map byte for each conference 0 to 39 make the record length of 291.
  Bytes file = Header(291, 39, 251, 5);
  const uint8_t modes[] = {0, 1, 2, 3, 5};
  const char* names[] = {"MIKE", "ALAN", "ZED", "BOB", "YVES"};
  const int parents[] = {0, 1, 1, 2, 3};
  for (int i = 0; i < 5; ++i) {
    Bytes rec = Record(parents[i], i == 0 ? 3 : 0, i == 0 ? 2 : 0, names[i]);
    rec[251 + 5] = modes[i];
    // Conference 39 is the last map byte, offset 290 of the record.
    rec[251 + 39] = 1;
    file.insert(file.end(), rec.begin(), rec.end());
  }
  return file;
}

// Map byte `conference` of every record.
std::vector<int> ByteOfEach(const Bytes& file, int conference, int records = 5) {
  // Skips the 16-byte file header: conference 5 of the second record is at 16 + 291 + 251 + 5 =
  // 563.
  std::vector<int> out;
  for (int n = 0; n < records; ++n)
    out.push_back(file[16 + size_t(n) * 291 + 251 + size_t(conference)]);
  return out;
}

std::string RunTool(userfile::ListOperation op, const std::string& tail, const TempDir& dir,
                    int exitCode = 0) {
  std::ostringstream out;
  // EXPECT rather than ASSERT, because ASSERT macros return without a value and so can't be used
  // in a function that returns a string.
  EXPECT_EQ(RunGlobalConference(op, tail, out, false, dir.path), exitCode);
  return out.str();
}

TEST(GlobalConference, AddAndDeleteConferenceFiveInEveryRecord) {
  TempDir dir;
  const Bytes before = FiveUsers();
  WriteFile(dir.File(), before);
  EXPECT_EQ(RunTool(LIST_SELECT, "5", dir),
            ADD_TITLE +
                "\r\nAdding These conferences to each users list.\r\n    5\r\n"
                "\r\nFinished...\r\n\r\n");
  Bytes after = ReadFile(dir.File());
  // Adding sets bit 0 and keeps the other bits, so 0 becomes 1, 2 becomes 3, and 5 stays 5.
  EXPECT_EQ(ByteOfEach(after, 5), (std::vector<int>{1, 1, 3, 3, 5}));

  // Only the map bytes change; header and fixed parts stay as they were.
  for (size_t n = 0; n < 5; ++n) after[16 + n * 291 + 251 + 5] = before[16 + n * 291 + 251 + 5];
  EXPECT_EQ(after, before);

  // Restores the starting values, so that the delete meets 0, 1, 2, 3 and 5 and not the result of
  // the add.
  WriteFile(dir.File(), before);
  EXPECT_EQ(RunTool(LIST_DROP, "5", dir),
            "Korvex - Global Delete Conferences - Please Stand By\r\n\r\n\r\n"
            "\r\nDelete These conferences from each users list.\r\n    5\r\n"
            "\r\nFinished...\r\n\r\n");
  // Deleting clears the whole byte: dropping bit 0 alone would leave 2, 2 and 4 in the last three
  // records.
  EXPECT_EQ(ByteOfEach(ReadFile(dir.File()), 5), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST(GlobalConference, ListFormsAllReadDigitRuns) {
  struct Case {
    std::string tail;
    std::vector<int> selected;
  };
  // 39 selects nothing although the header names it as highest conference and the map has a byte
  // for it; 38 is the highest number accepted.
  const std::vector<Case> cases = {
      {"1,2,3", {1, 2, 3}}, {"1 2 3", {1, 2, 3}}, {"#1#2#3", {1, 2, 3}},
      {"SALES2", {2}},      {"39", {}},           {"NONE", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    TempDir dir;
    const Bytes before =
        Join({Header(291, 39, 251, 2), Record(0, 0, 2, "M"), Record(1, 0, 0, "A")});
    WriteFile(dir.File(), before);
    std::string out = RunTool(LIST_SELECT, c.tail, dir);
    // The list is echoed as typed, even when no number in it is usable.
    EXPECT_NE(out.find("    " + c.tail + "\r\n\r\nFinished...\r\n"), std::string::npos);
    Bytes expected = before;
    for (int n = 0; n < 2; ++n)
      for (int conference : c.selected)
        expected[16 + size_t(n) * 291 + 251 + size_t(conference)] = 1;
    EXPECT_EQ(ReadFile(dir.File()), expected);
  }
}

TEST(GlobalConference, StopsBeforeTheListWithoutUsersOrArguments) {
  {
    SCOPED_TRACE("no arguments");
    TempDir dir;
    const Bytes before = FiveUsers();
    WriteFile(dir.File(), before);
    // With users present, an empty list prints the usage and still exits with 0.
    EXPECT_EQ(RunTool(LIST_SELECT, "", dir),
              ADD_TITLE +
                  "\r\n   Korvex Gobal ADD conference for all users.\r\n\r\n   Usage:\r\n"
                  "     KXADD [conference #],[Conference #],....\r\n\r\n\r\n");
    EXPECT_EQ(ReadFile(dir.File()), before);
  }
  {
    SCOPED_TRACE("missing file");
    TempDir dir;
    // The list is empty here too, yet the missing users are reported, so that check comes before
    // the one for arguments.
    EXPECT_EQ(RunTool(LIST_DROP, "", dir, 1),
              "Korvex - Global Delete Conferences - Please Stand By\r\n\r\n\r\n"
              "No Users in KORVEX.USR!  - Program aborting\r\n");
    // Must stop the test on failure, since file_size throws when the file does not exist.
    ASSERT_TRUE(std::filesystem::exists(dir.File()));
    EXPECT_EQ(std::filesystem::file_size(dir.File()), 0u);
  }
}

TEST(GlobalConference, DamagedFileIsLeftUntouched) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // In turn: 240 is less than the 251 fixed bytes, 300 does not match 251 + 40, and four users are
  // claimed where one record follows.
  const std::vector<Case> cases = {
      {"record too short", Join({Header(240, 39, 251, 1), Bytes(240, 0)})},
      {"sizes do not fit", Join({Header(300, 39, 251, 1), Bytes(300, 0)})},
      {"userCount beyond the file", Join({Header(291, 39, 251, 4), Record(0, 0, 0, "A")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File(), c.bytes);
    std::string out = RunTool(LIST_SELECT, "1,2", dir, 1);
    EXPECT_NE(out.find("KORVEX.USR is damaged: "), std::string::npos) << out;
    EXPECT_NE(out.find("  - Program aborting\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Finished"), std::string::npos);
    EXPECT_EQ(ReadFile(dir.File()), c.bytes);
  }
}

TEST(GlobalConference, UnrepairedHeaderIsWrittenOnlyInsideEachRecord) {
  // recordLength 290 with highestConference 39: the map holds 39 bytes.
  TempDir dir;
  // Conference 38 is the last byte of a 290-byte record (251 + 38 = 289); a write for 39 would
  // land on the first byte of the next record.
  Bytes before =
      Join({Header(290, 39, 251, 2), Record(0, 0, 2, "M", 290), Record(1, 0, 0, "A", 290)});
  WriteFile(dir.File(), before);
  RunTool(LIST_SELECT, "38", dir);
  Bytes expected = before;
  expected[16 + 251 + 38] = 1;
  expected[16 + 290 + 251 + 38] = 1;
  EXPECT_EQ(ReadFile(dir.File()), expected);
}

TEST(GlobalConference, ProgramsJoinArgumentsAndFailWithoutUsers) {
  TempDir dir;
  WriteFile(dir.File(), FiveUsers());
  // The programs work on the current directory, hence the cd. The arguments reach the list joined
  // by a space and in upper case.
  auto [out, code] =
      testsupport::RunShell("cd '" + dir.path + "' && " + KORVEX_BIN_DIR + "/kxadd 1 sales2 2>&1");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.rfind(ADD_TITLE, 0), 0u) << out;  // no clear-screen when not a terminal
  EXPECT_NE(out.find("    1 SALES2\r\n"), std::string::npos);
  EXPECT_EQ(ByteOfEach(ReadFile(dir.File()), 2), (std::vector<int>{1, 1, 1, 1, 1}));

  // Run where there is no KORVEX.USR: the console text stays, standard
  // error names the file the tool looked at, and the exit code says it failed.
  for (const char* tool : {"kxadd", "kxdel"}) {
    SCOPED_TRACE(tool);
    // Needed on each pass, because a run leaves an empty file behind and the message checked below
    // is for a missing one.
    std::filesystem::remove(dir.File());
    // The order of the redirections matters: standard error takes over the captured output first,
    // then standard output alone is discarded.
    auto [errors, failed] = testsupport::RunShell("cd '" + dir.path + "' && " + KORVEX_BIN_DIR +
                                                  "/" + tool + " 3 2>&1 >/dev/null");
    EXPECT_EQ(failed, 1);
    std::string full = std::filesystem::canonical(dir.path).string() + "/KORVEX.USR";
    EXPECT_EQ(errors, std::string(tool) + ": no users in " + full +
                          " (it was missing and has been created empty)\n");
    EXPECT_EQ(std::filesystem::file_size(dir.File()), 0u);
  }
}

}  // namespace

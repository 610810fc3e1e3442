/*
 * Checks the header handling, name keys, name tree and whole-record writes of KORVEX.USR against
 * bytes laid out by hand. Most tests put a file in a fresh temporary directory, open it, run
 * PrepareUserFileHeader, and pass the header it returns to the later calls. They then close the
 * file and compare its raw bytes, so a stray write shows up as well as a wrong result. The
 * creating calls raise userCount in that shared header, so record numbers depend on the order of
 * creation.
 */
#include "userfile/user_file.h"

#include <gtest/gtest.h>

#include "userfile/user_file_fixture.h"

using namespace userfile;
using namespace userfile_fixture;
using platform::Access;
using platform::DosFile;
using platform::Sharing;

namespace {

DosFile OpenRW(const std::string& path) {
  // The tree tests open a path nothing has written yet, so this open has to create the file when
  // it is absent.
  return DosFile::Open(path, Access::ReadWrite, Sharing::Compatible, true);
}

TEST(UserFileHeader, PrepareCreatesRepairsOrKeeps) {
  struct Case {
    const char* name;
    Bytes before;
    Bytes after;
  };
  // A 290-byte record holds 39 map bytes, conferences 0 to 38. A header of 290 with highest 39
  // gives 251 + 39 = 290, which calls for the repair; lowered to 38 it fits, as 251 + 38 + 1 =
  // 290.
  const Bytes record = Record(0, 0, 0, "A", 290);
  const std::vector<Case> cases = {
      {"empty file gets a fresh header", {}, Header(291, 39, 251, 0)},
      {"zero header is renewed", Bytes(16, 0), Header(291, 39, 251, 0)},
      {"one conference too many is repaired", Join({Header(290, 39, 251, 1), record}),
       Join({Header(290, 38, 251, 1), record})},
      {"valid header kept", Join({Header(291, 39, 251, 1), Record(0, 0, 0, "A")}),
       Join({Header(291, 39, 251, 1), Record(0, 0, 0, "A")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File(), c.before);
    DosFile file = OpenRW(dir.File());
    UserFileHeader h = PrepareUserFileHeader(file);
    file.Close();
    EXPECT_EQ(ReadFile(dir.File()), c.after);
    EXPECT_EQ(h.recordLength, Get16(c.after, 0));
    EXPECT_EQ(h.highestConference, Get16(c.after, 2));
  }
}

TEST(UserFileHeader, DamagedHeaderIsRefusedBeforeAnyWrite) {
  struct Case {
    const char* name;
    Bytes bytes;
    int number;
  };
  const Bytes rec = Record(0, 0, 0, "A");
  // Some cases keep the sum right so that one rule alone refuses them: 250 + 40 + 1 is 291, and
  // 251 - 1 + 1 is 251. Three counted records need 16 + 3 * 291 = 889 bytes where the file has
  // 598. Layout faults give 59, count faults 62.
  const std::vector<Case> cases = {
      {"recordLength below the fixed part", Join({Header(200, 39, 251, 1), Bytes(200, 0)}), 59},
      {"recordLength not fixed + highest + 1", Join({Header(300, 39, 251, 1), Bytes(300, 0)}), 59},
      {"fixedLength not 251", Join({Header(291, 40, 250, 1), rec}), 59},
      {"negative highestConference", Join({Header(251, -1, 251, 0)}), 59},
      {"empty header over records", Join({Bytes(16, 0), rec}), 59},
      {"userCount beyond the file", Join({Header(291, 39, 251, 3), rec, rec}), 62},
      {"last record cut short", Join({Header(291, 39, 251, 2), rec, Bytes(100, 0)}), 62},
      {"negative userCount", Join({Header(291, 39, 251, -2), rec}), 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File(), c.bytes);
    DosFile file = OpenRW(dir.File());
    try {
      PrepareUserFileHeader(file);
      // This failure does not end the test, so the byte comparison below still runs and shows what
      // was written.
      ADD_FAILURE() << "accepted";
    } catch (const UserFileDamaged& e) {
      EXPECT_EQ(e.number, c.number);
      EXPECT_NE(std::string(e.what()).find("KORVEX.USR is damaged"), std::string::npos);
    }
    file.Close();
    EXPECT_EQ(ReadFile(dir.File()), c.bytes);
  }
}

TEST(UserNameKey, TrailingBlanksCaseAndByteOrder) {
  EXPECT_EQ(NameKey("SMITH   "), "SMITH");
  EXPECT_EQ(NameKey(std::string(30, 'X')), std::string(25, 'X'));
  EXPECT_EQ(NameKey("   "), "");
  struct Case {
    std::string a, b;
    int order;
  };
  // The exact values -1, 0 and 1 are required, not just the sign. "Z" (0x5A) sorts before 0xE9
  // only when bytes compare as unsigned, and the blank in "JO ANN" (0x20) sorts before the "A" of
  // "JOANN".
  const std::vector<Case> cases = {
      {"SMITH", "SMITH", 0},   {"SMITH", "SMITHE", -1}, {"SMITHE", "SMITH", 1},
      {"smith", "SMITH", 1},   {"ADAMS", "BAKER", -1},  {"Z", "\xE9", -1},
      {"JO ANN", "JOANN", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(CompareKeys(c.a, c.b), c.order);
  }
}

// Runs the door's find-or-create for one name and returns its record number.
int Create(DosFile& file, UserFileHeader& h, const std::string& name) {
  NewUserRecord fresh;
  fresh.settings.userName = name;
  // One map byte for each conference from 0 to highestConference, so the map fills the record
  // exactly.
  fresh.map.assign(size_t(h.highestConference) + 1, 0);
  return FindOrCreateUser(file, h, name, fresh).record;
}

TEST(UserNameTree, SecondCallerSortingFirstHangsBeforeTheRoot) {
  TempDir dir;
  DosFile file = OpenRW(dir.File());
  UserFileHeader h = PrepareUserFileHeader(file);
  EXPECT_EQ(Create(file, h, "TOM JONES"), 1);
  EXPECT_EQ(Create(file, h, "ANN BAKER"), 2);
  file.Close();

  Bytes bytes = ReadFile(dir.File());
  // Fatal on a wrong size, because the reads below index the bytes unchecked. Record 2 starts at
  // 16 + 291 = 307.
  ASSERT_EQ(bytes.size(), 16u + 2 * 291);
  EXPECT_EQ(Get16(bytes, 6), 2);        // userCount
  EXPECT_EQ(Get16(bytes, 16 + 0), 0);   // record 1 parentRecord
  EXPECT_EQ(Get16(bytes, 16 + 2), 0);   // record 1 afterLink
  EXPECT_EQ(Get16(bytes, 16 + 4), 2);   // record 1 beforeLink
  EXPECT_EQ(Get16(bytes, 307 + 0), 1);  // record 2 parentRecord
  EXPECT_EQ(std::string(bytes.begin() + 307 + 8, bytes.begin() + 307 + 17), "ANN BAKER");
}

TEST(UserNameTree, FindsByKeyAndReportsTheClosestName) {
  TempDir dir;
  DosFile file = OpenRW(dir.File());
  UserFileHeader h = PrepareUserFileHeader(file);
  // The order fixes both numbers and shape: MIKE is the root, ALAN hangs before it, and SMITH,
  // SMITHE and ZED form a chain after it. A search for SMITHA reads MIKE and SMITH, then stops at
  // SMITHE, which has no before link.
  for (const char* name : {"MIKE", "SMITH", "ALAN", "SMITHE", "ZED"}) Create(file, h, name);

  struct Case {
    std::string name;
    int record;
    std::string closest;
  };
  const std::vector<Case> cases = {
      {"SMITH                    ", 2, "SMITH"},
      {"SMITHE", 4, "SMITHE"},
      {"smith", 0, "ZED"},
      {"SMITHA", 0, "SMITHE"},
      {"ALAN", 3, "ALAN"},
      {"AARON", 0, "ALAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserLookup found = FindUser(file, h, c.name);
    EXPECT_EQ(found.record, c.record);
    EXPECT_EQ(found.closestName, c.closest);
  }
  // Same key again finds the record instead of adding one.
  EXPECT_EQ(Create(file, h, "SMITHE   "), 4);
  EXPECT_EQ(h.userCount, 5);
}

TEST(UserNameTree, BadLinksAreRefusedBeforeAnyWrite) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Bytes h3 = Header(291, 39, 251, 3);
  // The last link argument of Record is the before link. "A" sorts before M, F and D, so the walk
  // follows those links into the bad one. In "link up the tree" it goes 1, 2, 3 and is then sent
  // back to 2.
  const std::vector<Case> cases = {
      {"link past userCount",
       Join({h3, Record(0, 0, 9, "M"), Record(1, 0, 0, "X"), Record(1, 0, 0, "Y")})},
      {"negative link",
       Join({h3, Record(0, 0, -2, "M"), Record(1, 0, 0, "X"), Record(1, 0, 0, "Y")})},
      {"link back to the root",
       Join({h3, Record(0, 0, 2, "M"), Record(1, 0, 1, "F"), Record(1, 0, 0, "Y")})},
      {"link to itself",
       Join({h3, Record(0, 0, 2, "M"), Record(1, 0, 2, "F"), Record(1, 0, 0, "Y")})},
      {"link up the tree",
       Join({h3, Record(0, 0, 2, "M"), Record(1, 0, 3, "F"), Record(2, 0, 2, "D")})},
      // One past userCount, with an uncounted record on disk there.
      {"link to a record beyond userCount", Join({h3, Record(0, 0, 4, "M"), Record(1, 0, 0, "X"),
                                                  Record(1, 0, 0, "Y"), Record(1, 0, 0, "B")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File(), c.bytes);
    DosFile file = OpenRW(dir.File());
    UserFileHeader h = PrepareUserFileHeader(file);
    EXPECT_THROW(FindUser(file, h, "A"), UserFileDamaged);
    try {
      FindOrCreateUser(file, h, "A", {});
      ADD_FAILURE() << "accepted";
    } catch (const UserFileDamaged& e) {
      EXPECT_EQ(e.number, ERR_BAD_RECORD_NUMBER);
    }
    // The header in memory must stay unraised too, or later calls would count a record that was
    // not written.
    EXPECT_EQ(h.userCount, 3);
    file.Close();
    EXPECT_EQ(ReadFile(dir.File()), c.bytes);
  }
}

TEST(UserRecord, WholeRecordGoesBackInPlaceAndNoFurther) {
  // Two records of 251 + 3 map bytes; the map handed in is longer than the
  // record holds.
  TempDir dir;
  Bytes before =
      Join({Header(254, 2, 251, 2), Record(0, 2, 0, "M", 254), Record(1, 0, 0, "X", 254)});
  WriteFile(dir.File(), before);
  DosFile file = OpenRW(dir.File());
  UserFileHeader h = PrepareUserFileHeader(file);
  UserSettings s = ReadUserRecord(file, h, 1);
  s.packetsDownloaded = 0x1234;
  // Only 254 - 251 = 3 map bytes fit. The 7 and 9 would otherwise land at offset 270, in the
  // parent link of record 2.
  WriteUserRecordAndMap(file, h, 1, s, {1, 3, 5, 7, 9});
  file.Close();

  Bytes want = before;
  // The count is stored low byte first at offset 51 of the record. Comparing the whole file also
  // proves that the other fixed fields survive being read and written back.
  want[16 + 51] = 0x34;
  want[16 + 52] = 0x12;
  want[16 + 251] = 1;
  want[16 + 252] = 3;
  want[16 + 253] = 5;
  EXPECT_EQ(ReadFile(dir.File()), want);
}

}  // namespace

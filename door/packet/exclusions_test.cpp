// The exclusion list: KORVEX.BAN records, the editor's keys, the test the
// scan applies, and two nodes adding at the same moment.
#include "door/packet/exclusions.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "door/session/door.h"
#include "platform/bytes.h"
#include "platform/test_temp_dir.h"
#include "testsupport/door_harness.h"
#include "testsupport/nodes.h"
#include "testsupport/write_faults.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

std::string Pad(const std::string& text) {
  std::string out = text;
  out.resize(25, ' ');
  return out;
}

// The 27 bytes of record r, written by hand: number LE, then the text.
std::string Record(int16_t r, const std::string& text) {
  return std::string{char(r & 0xFF), char(r >> 8)} + Pad(text);
}

struct EditorDoor {
  TempDir dir;
  testsupport::DoorHarness h{false};
  Door& door = h.door;
  std::string ban = dir / "KORVEX.BAN";

  EditorDoor() {
    door.homeDir = dir.path + "/";
    door.session.callerName = Pad("JOHN DOE");
    door.catalogue.entries[129] = "E129";
    door.catalogue.entries[130] = "E130;";
    door.catalogue.entries[131] = "E131";
    door.user.settings.exclusionCount = 0;
    door.user.settings.exclusionEntries.fill(-1);
  }
  // Types the keys one answer at a time, ending with Q.
  std::string Edit(const std::vector<std::string>& answers) {
    for (const std::string& a : answers) h.ScriptLocal(a);
    h.ScriptLocal("q\r");
    EXPECT_EQ(h.RunUntilExit([&] { EditExclusions(door); }), -1);
    return h.TakeScreen();
  }
  std::vector<int16_t> Slots() const {
    auto& e = door.user.settings.exclusionEntries;
    return std::vector<int16_t>(e.begin(), e.end());
  }
};

TEST(ExclusionRecord, TwentySevenBytesNumberThenText) {
  ExclusionRecordBytes b = EncodeExclusionRecord({258, "BOB"});
  EXPECT_EQ(std::string(b.begin(), b.end()), Record(258, "BOB"));
  ExclusionEntry back = DecodeExclusionRecord(b.data());
  EXPECT_EQ(back.recordNumber, 258);
  EXPECT_EQ(back.text, Pad("BOB"));
}

TEST(EditExclusions, FirstEntryIsRecordTwoAndLowerCaseIsStoredUpper) {
  EditorDoor e;
  std::string screen = e.Edit({"a", "bob smith\r"});
  EXPECT_EQ(ReadFile(e.ban).size(), 54u);
  EXPECT_EQ(ReadFile(e.ban).substr(27), Record(2, "BOB SMITH"));
  EXPECT_EQ(e.door.user.settings.exclusionCount, 1);
  EXPECT_EQ(e.Slots()[0], 2);
  EXPECT_EQ(e.door.user.exclusions[0].text, Pad("BOB SMITH"));
  EXPECT_NE(screen.find("   Exclusion List for JOHN DOE"), std::string::npos);
  EXPECT_NE(screen.find("You currently have 1 subjects/users excluded"), std::string::npos);
  EXPECT_NE(screen.find("    1.  BOB SMITH"), std::string::npos);
}

TEST(EditExclusions, DeletedAndClearedRecordsAreReused) {
  EditorDoor e;
  e.Edit({"a", "first\r", "a", "second\r", "d", "1\r"});
  EXPECT_EQ(e.door.user.settings.exclusionCount, 1);
  EXPECT_EQ(e.door.user.exclusions[0].text, Pad("SECOND"));
  EXPECT_EQ(e.Slots()[0], 3);
  EXPECT_EQ(e.Slots()[1], -2);
  e.Edit({"a", "third\r"});
  EXPECT_EQ(e.Slots()[1], 2);  // record 2 written again
  EXPECT_EQ(ReadFile(e.ban).substr(27), Record(2, "THIRD") + Record(3, "SECOND"));

  // Deleting the last entry, then the only one, gives their records back.
  e.Edit({"d", "2\r", "d", "1\r"});
  EXPECT_EQ(e.door.user.settings.exclusionCount, 0);
  EXPECT_EQ(e.Slots()[0], -3);
  EXPECT_EQ(e.Slots()[1], -2);
  e.Edit({"a", "fourth\r", "a", "fifth\r"});
  EXPECT_EQ(e.Slots()[0], 3);
  EXPECT_EQ(e.Slots()[1], 2);
  EXPECT_EQ(ReadFile(e.ban).substr(27), Record(2, "FIFTH") + Record(3, "FOURTH"));

  // "C" with two entries, then three additions: two reused, one appended.
  e.Edit({"c", "a", "x1\r", "a", "x2\r", "a", "x3\r"});
  EXPECT_EQ(e.door.user.settings.exclusionCount, 3);
  std::vector<int16_t> slots = e.Slots();
  std::set<int16_t> used(slots.begin(), slots.begin() + 3);
  EXPECT_EQ(used, (std::set<int16_t>{2, 3, 4}));
  EXPECT_EQ(ReadFile(e.ban).size(), 4u * 27);
}

// The texts of the caller's entries as a new session loads them from disk.
std::vector<std::string> StoredList(EditorDoor& e) {
  e.door.user = DoorUserState{};
  LoadUserSettings(e.door);
  std::vector<std::string> texts;
  for (int i = 0; i < e.door.user.settings.exclusionCount; ++i)
    texts.push_back(e.door.user.exclusions[size_t(i)].text);
  return texts;
}

// A deleted entry's record is reused by the next addition. A session cut
// off after that addition (before any save) must not find the new text
// standing in the old entry's place.
TEST(EditExclusions, ReusedRecordIsGivenBackOnDiskBeforeItIsWritten) {
  EditorDoor e;
  e.door.config.user = e.dir.path + "/";
  LoadUserSettings(e.door);
  e.Edit({"a", "first\r", "a", "second\r"});
  SaveUserSettings(e.door.user, e.door.config, DataAccessOf(e.door));
  ASSERT_EQ(StoredList(e), (std::vector<std::string>{Pad("FIRST"), Pad("SECOND")}));

  e.Edit({"d", "1\r", "a", "new\r"});
  ASSERT_EQ(e.Slots()[1], 2);  // record 2 written again
  // What the caller saw: before the delete, after it, after the addition.
  const std::vector<std::vector<std::string>> seen = {
      {Pad("FIRST"), Pad("SECOND")}, {Pad("SECOND")}, {Pad("SECOND"), Pad("NEW")}};
  const std::vector<std::string> stored = StoredList(e);
  EXPECT_NE(std::find(seen.begin(), seen.end(), stored), seen.end())
      << "stored: " << ::testing::PrintToString(stored);
}

// A disk that fills during an addition ends the session with error 61 and
// leaves KORVEX.BAN at its old length and bytes.
TEST(EditExclusions, FullDiskEndsTheAdditionWithTheFileAsItWas) {
  for (int room : {0, 10, 26}) {
    SCOPED_TRACE(room);
    EditorDoor e;
    e.Edit({"a", "first\r", "a", "second\r"});
    const std::string before = ReadFile(e.ban);
    testsupport::ScopedWriteFault fault("full:" + std::to_string(room));
    e.h.ScriptLocal("a");
    e.h.ScriptLocal("third\r");
    EXPECT_EQ(e.h.RunUntilExit([&] { EditExclusions(e.door); }), 1);
    EXPECT_NE(e.h.TakeScreen().find("Fatal Error  61"), std::string::npos);
    EXPECT_EQ(ReadFile(e.ban), before);
    EXPECT_EQ(e.door.user.settings.exclusionCount, 2);
  }
}

TEST(EditExclusions, FullListAndBadAnswersChangeNothing) {
  EditorDoor e;
  std::vector<std::string> adds;
  for (int i = 0; i < 10; ++i) adds.insert(adds.end(), {"a", "name" + std::to_string(i) + "\r"});
  e.Edit(adds);
  ASSERT_EQ(e.door.user.settings.exclusionCount, 10);
  std::string before = ReadFile(e.ban);
  std::string screen = e.Edit({"a", "d", "0\r", "d", "11\r", "d", "x\r", "z", "a", "\r"});
  EXPECT_NE(screen.find("E131"), std::string::npos);
  size_t n = 0;
  for (size_t at = screen.find("Number not understood."); at != std::string::npos;
       at = screen.find("Number not understood.", at + 1))
    ++n;
  EXPECT_EQ(n, 3u);
  EXPECT_NE(screen.find("Command Not understood."), std::string::npos);
  EXPECT_EQ(e.door.user.settings.exclusionCount, 10);
  EXPECT_EQ(ReadFile(e.ban), before);
}

TEST(IsExcluded, WholeFieldsCaseSensitive) {
  ExclusionTable table{};
  table[0] = {2, Pad("BOB")};
  table[1] = {3, Pad("FOR SALE")};
  table[2] = {4, ""};  // a record that could not be read
  MessageHeader h;
  struct Case {
    const char* from;
    const char* to;
    const char* subject;
    bool excluded;
  } cases[] = {{"BOB", "ALL", "HI", true},         {"ALICE", "BOB", "HI", true},
               {"ALICE", "ALL", "FOR SALE", true}, {"ALICE", "ALL", "For Sale", false},
               {"BOBBY", "ALL", "HI", false},      {"ALICE", "ALL", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "/" + c.to + "/" + c.subject);
    SetText(h.fromName, c.from);
    SetText(h.toName, c.to);
    SetText(h.subject, c.subject);
    EXPECT_EQ(IsExcluded(table, 3, h), c.excluded);
  }
  EXPECT_FALSE(IsExcluded(table, 0, h));

  // A full list whose last entry alone matches.
  ExclusionTable full{};
  for (size_t k = 0; k < full.size(); ++k)
    full[k] = {int16_t(k + 2), Pad("NAME" + std::to_string(k))};
  SetText(h.fromName, "NAME9");
  EXPECT_TRUE(IsExcluded(full, 10, h));
  EXPECT_FALSE(IsExcluded(full, 9, h));
}

TEST(LoadExclusions, RecordsBeyondTheFileGiveEmptyEntries) {
  TempDir dir;
  WriteFile(dir / "KORVEX.BAN", std::string(27, '\0') + Record(2, "BOB") + "short");
  userfile::UserSettings s;
  s.exclusionCount = 12;  // more than the slots: ten are read
  s.exclusionEntries = {2, 3, 1, -4, 900, 2, 2, 2, 2, 2};
  platform::NoRetry policy;
  ExclusionTable t =
      LoadExclusions(dir / "KORVEX.BAN", s, {false, platform::SystemClock(), policy});
  EXPECT_EQ(t[0].text, Pad("BOB"));
  for (int i : {1, 2, 3, 4}) EXPECT_EQ(t[size_t(i)].text, "") << i;
  EXPECT_EQ(t[9].text, Pad("BOB"));
}

TEST(WriteNewExclusion, TwoNodesAddingAtOnceGetTheirOwnRecords) {
  constexpr int NODES = 2, EACH = 200;
  TempDir dir;
  const std::string ban = dir / "KORVEX.BAN";
  WriteFile(ban, "");
  const auto statuses = testsupport::RunOnNodes(NODES, [&](int node) {
    platform::RealClock clock;  // the nodes wait for each other's lock
    platform::NoRetry policy;
    const platform::DataAccess access{true, clock, policy};
    platform::DosFile f = OpenExclusionFile(ban, access);
    for (int i = 0; i < EACH; ++i)
      WriteNewExclusion(f, -1, "NODE" + std::to_string(node) + " " + std::to_string(i), access);
    return 0;
  });
  for (int status : statuses) ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string file = ReadFile(ban);
  ASSERT_EQ(file.size(), size_t(27 * (1 + NODES * EACH)));
  std::set<std::string> texts;
  for (int r = 2; r <= 1 + NODES * EACH; ++r) {
    auto entry = DecodeExclusionRecord(reinterpret_cast<const uint8_t*>(&file[size_t(r - 1) * 27]));
    EXPECT_EQ(entry.recordNumber, r);
    texts.insert(entry.text);
  }
  EXPECT_EQ(texts.size(), size_t(NODES * EACH));
}

}  // namespace

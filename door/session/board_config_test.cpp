// PCBOARD.DAT, the conference file and the table of readable conferences.
#include "boardfiles/board_config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "door/session/board_data_test_util.h"
#include "platform/bytes.h"
#include "testsupport/conference_writer.h"
#include "testsupport/door_harness.h"

namespace {

using boardfiles_test::TempDir;
using boardfiles_test::WriteFile;
using testsupport::ConferencePlan;

// Checks the reading of PCBOARD.DAT and the conference file, the loading of single conferences,
// the rule for who may read them, the conference table and the write-back of the last-read number.
// Each test writes its own board files into a temporary directory, points a harness door at them
// and calls the same functions the door uses. Fatal endings run inside RunUntilExit, which gives
// the exit code; the text is then looked for on the captured screen. Conference tests build on
// Board, whose Open has to run before LoadConference because it writes the file and opens it on
// the door.
TEST(ReadBoardConfig, KeepsTheEightLinesAsRead) {
  TempDir dir;
  testsupport::DoorHarness h(false);
  testsupport::PcboardDat dat;
  // The blanks at both ends must survive, so the line may not be trimmed on reading.
  dat.sysopName = " Sysop With Blanks ";
  dat.callerLogPath = "C:\\PCB\\CALLER";
  dat.colourParamA = "0";
  dat.colourParamB = "40";
  testsupport::WritePcboardDat(dir / "PCBOARD.DAT", dat);
  h.door.config.pcb = dir.path + "/";
  ReadBoardConfig(h.door);
  const BoardConfig& b = h.door.board;
  EXPECT_EQ(b.sysopName, " Sysop With Blanks ");
  EXPECT_EQ(b.callerLogPath, "C:\\PCB\\CALLER");
  EXPECT_EQ(b.conferenceFileBase, dat.conferenceFileBase);
  EXPECT_EQ(b.welcomeFile, dat.welcomeFile);
  EXPECT_EQ(b.goodbyeFile, dat.goodbyeFile);
  EXPECT_EQ(b.boardName, dat.boardName);
  // The two colour parameters are joined by a semicolon behind the escape: "0" and "40" give
  // ESC[0;40m.
  EXPECT_EQ(ColourRestoreSequence(h.door.board), "\x1b[0;40m");
}

TEST(ReadBoardConfig, NodeNumberAppendedOnceInMultinodeModeOnly) {
  TempDir dir;
  for (bool multinode : {false, true}) {
    testsupport::DoorHarness h(false);
    testsupport::WritePcboardDat(dir / "PCBOARD.DAT", {});
    h.door.config.pcb = dir.path + "/";
    // Must be set before DataAccessOf is called below, which copies the sharing mode out of the
    // configuration.
    h.door.config.multinode = multinode;
    h.door.session.nodeNumber = 12;
    ReadBoardConfig(h.door);
    AppendNodeToCallerLog(h.door.board, DataAccessOf(h.door), h.door.session.nodeNumber);
    // The second call must change nothing: with node 12 the path stays CALLER12 and does not
    // become CALLER1212.
    AppendNodeToCallerLog(h.door.board, DataAccessOf(h.door), h.door.session.nodeNumber);
    EXPECT_EQ(h.door.board.callerLogPath, multinode ? "C:\\PCB\\CALLER12" : "C:\\PCB\\CALLER");
  }
}

TEST(ReadBoardConfig, ShortOrMissingFileIsAFatalEnding) {
  struct Case {
    // 179 lines are too few and 0 lines is an empty file, both error 62; -1 writes no file at all,
    // which gives error 53.
    int lines;
    const char* text;
  } cases[] = {{179, "Fatal Error  62 - Returning to board"},
               {0, "Fatal Error  62 - Returning to board"},
               {-1, "Fatal Error  53 - Returning to board"}};
  for (const Case& c : cases) {
    TempDir dir;
    testsupport::DoorHarness h(false);
    if (c.lines >= 0) {
      testsupport::PcboardDat dat;
      dat.lineCount = c.lines;
      testsupport::WritePcboardDat(dir / "PCBOARD.DAT", dat);
    }
    h.door.config.pcb = dir.path + "/";
    EXPECT_EQ(h.RunUntilExit([&] { ReadBoardConfig(h.door); }), 1) << c.lines;
    EXPECT_NE(h.TakeScreen().find(c.text), std::string::npos) << c.lines;
  }
}

// A door with the conference file open.
struct Board {
  TempDir dir;
  testsupport::DoorHarness h{false};
  // Refers into h, so it has to stay declared after it: members are initialised in the order of
  // declaration.
  Door& door = h.door;

  // Sets the base path on the door directly, so no PCBOARD.DAT is needed. The default of 548 is
  // the smallest record size that OpenConferenceFile accepts.
  void Open(const std::vector<ConferencePlan>& plans, uint16_t recordSize = 548) {
    testsupport::WriteConferenceFile(dir / "CNAMES.@@@", plans, recordSize);
    // The board's setting carries no extension; the file itself is CNAMES.@@@.
    door.board.conferenceFileBase = dir / "CNAMES";
    OpenConferenceFile(door);
  }
};

// Fields not set here keep the plan's defaults, which the table tests rely on to let a caller of
// security 10 in.
ConferencePlan Conf(const std::string& name, const std::string& base = "C:\\MSGS\\X") {
  ConferencePlan s;
  s.name = name;
  s.messageBase = base;
  return s;
}

TEST(LoadConference, FieldsOfAFullRecord) {
  Board b;
  ConferencePlan main = Conf("MAIN", "C:\\MSGS\\MAIN");
  main.newsFile = "C:\\PCB\\NEWS";
  ConferencePlan c1 = Conf("Support", "C:\\MSGS\\SUPPORT");
  c1.isPublic = false;
  c1.echoMail = true;
  c1.forcePrivate = true;
  c1.requiredSecurity = 20;
  c1.newsFile = "C:\\PCB\\OTHER";
  c1.bulletinList = "C:\\PCB\\BLT.LST";
  c1.uploadDir = "C:\\UP\\UPLOAD";
  c1.dirList = "C:\\PCB\\DIR.LST";
  // Records of 600 bytes instead of 548: conference 1 is found only when the file's own record
  // size sets the step.
  b.Open({main, c1}, 600);
  // The last-read number comes from the door's array, indexed by conference, and not from the
  // conference file.
  b.door.lastRead[1] = 4711;
  // Conference 0 is loaded first because its news file stays in force: loading conference 1 leaves
  // NEWS in place and does not take up OTHER.
  LoadConference(b.door.conference, b.door.lastRead, 0, b.door.errorPolicy);
  LoadConference(b.door.conference, b.door.lastRead, 1, b.door.errorPolicy);
  const CurrentConference& cur = b.door.conference.current;
  EXPECT_EQ(cur.present, 'X');
  EXPECT_EQ(cur.number, 1);
  // Name and message base come out padded with blanks to the field's width: 7 characters and 7
  // blanks make 14 here, 15 and 17 make 32 for the base.
  EXPECT_EQ(cur.name, "Support       ");
  EXPECT_EQ(cur.messageBase, "C:\\MSGS\\SUPPORT" + std::string(17, ' '));
  EXPECT_EQ(cur.newsFile, "C:\\PCB\\NEWS" + std::string(21, ' '));  // conference 0's
  EXPECT_EQ(cur.isPrivate, 1);
  EXPECT_EQ(cur.echoMail, 1);
  EXPECT_EQ(cur.forcePrivate, 1);
  EXPECT_EQ(cur.requiredSecurity, 20);
  EXPECT_EQ(cur.lastRead, 4711);
  // This field keeps its NUL bytes instead of blanks: 14 characters and 19 NULs make 33.
  EXPECT_EQ(cur.bulletinList, std::string("C:\\PCB\\BLT.LST") + std::string(19, '\0'));
  EXPECT_EQ(cur.uploadDir.size(), 29u);
  // The explicit length of 15 keeps the NUL in the expected string; without it the literal would
  // end after 14 characters.
  EXPECT_EQ(cur.dirList.substr(0, 15), std::string("C:\\PCB\\DIR.LST\0", 15));
}

TEST(LoadConference, AbsentConferencesAndWhatTheyLeave) {
  Board b;
  // The names sit on both sides of the limit: 13 characters leave room for the closing NUL in the
  // 14-byte field, 14 do not. The last base fills its 32 bytes in the same way.
  b.Open({Conf("MAIN", "C:\\MSGS\\MAIN"), Conf("THIRTEEN CHAR"), Conf("FOURTEEN CHARS"),
          Conf("   "), Conf("NOBASE", std::string(32, 'B'))});
  CurrentConference& cur = b.door.conference.current;
  struct Case {
    int16_t n;
    char present;
    int16_t number;  // after the load, having loaded conference 0 before
    const char* name;
  } cases[] = {
      {1, 'X', 1, "THIRTEEN CHAR "},  // 13 characters and the NUL fill the field
      {2, ' ', 0, "MAIN          "},  // no NUL: number and name kept
      {3, ' ', 3, "              "},  // blank name: stops after the name
      {4, ' ', 4, "NOBASE        "},  // base field without NUL
      {5, ' ', 0, "MAIN          "},  // beyond the end of the file
      {501, ' ', 0, "MAIN          "}, {-1, ' ', 0, "MAIN          "},
  };
  for (const Case& c : cases) {
    // Out of order, so the walk reads a piece of the file for every load.
    ConferenceWalk walk(b.door.conference);
    // Puts known values into the current record, so that the checks below can tell a field that
    // was kept from one that was overwritten.
    LoadConference(b.door.conference, b.door.lastRead, 0, b.door.errorPolicy);
    ASSERT_EQ(cur.present, 'X');
    LoadConference(b.door.conference, b.door.lastRead, c.n, b.door.errorPolicy);
    EXPECT_EQ(cur.present, c.present) << c.n;
    EXPECT_EQ(cur.number, c.number) << c.n;
    EXPECT_EQ(cur.name, c.name) << c.n;
    // The message base is conference 0's after every failed load, even in cases 3 and 4, where
    // number and name have already changed.
    if (c.present == ' ') {
      EXPECT_EQ(cur.messageBase.substr(0, 12), "C:\\MSGS\\MAIN") << c.n;
    }
  }
}

// A walk reads pieces of the file; each record comes out as a load on its
// own gives it, across the pieces' edges and up to a last record cut short.
TEST(LoadConference, AWalkLoadsWhatSingleLoadsLoad) {
  Board b;
  std::vector<ConferencePlan> plans;
  for (int n = 0; n < 300; ++n) plans.push_back(Conf("CONF " + std::to_string(n)));
  b.Open(plans, 1000);
  const std::string file = b.dir / "CNAMES.@@@";
  // Two bytes ahead of the records, 299 whole records (0 to 298) and 547 bytes of record 299, one
  // byte short of the 548 a record needs.
  std::filesystem::resize_file(file, 2 + 299 * 1000 + 547);  // the last one is cut short
  // Drops the file opened before the cut, so that the door opens it again at its new length.
  b.door.conference.file = {};
  OpenConferenceFile(b.door);
  auto loadAll = [&] {
    std::vector<std::string> loaded;
    // Runs one past the last record, so that a number beyond the end of the file is compared too.
    for (int16_t n = 0; n < 301; ++n) {
      LoadConference(b.door.conference, b.door.lastRead, n, b.door.errorPolicy);
      const CurrentConference& cur = b.door.conference.current;
      loaded.push_back(cur.present == 'X' ? cur.name : "-");
    }
    return loaded;
  };
  // Has to be gathered before the walk below exists, since a living walk changes how the loads
  // read the file.
  const std::vector<std::string> single = loadAll();
  EXPECT_EQ(single[299], "-");
  EXPECT_EQ(single[298], "CONF 298      ");
  ConferenceWalk walk(b.door.conference);
  EXPECT_EQ(loadAll(), single);
}

TEST(OpenConferenceFile, RecordSizeBelow548IsAFatalEnding) {
  Board b;
  // Written without Board::Open, because the opening itself must happen inside RunUntilExit for
  // its ending to be caught.
  testsupport::WriteConferenceFile(b.dir / "CNAMES.@@@", {Conf("MAIN")}, 547);
  b.door.board.conferenceFileBase = b.dir / "CNAMES";
  EXPECT_EQ(b.h.RunUntilExit([&] { OpenConferenceFile(b.door); }), 1);
  std::string screen = b.h.TakeScreen();
  EXPECT_NE(screen.find("record size 547 is below 548"), std::string::npos);
  EXPECT_NE(screen.find("Fatal Error  62 - Returning to board"), std::string::npos);
}

TEST(OpenConferenceFile, EmptyOrMissingFileIsAFatalEnding) {
  for (bool exists : {true, false}) {
    Board b;
    // A single byte is less than the two that stand ahead of the first record, so the file exists
    // but is damaged: error 62 instead of 53.
    if (exists) WriteFile(b.dir / "CNAMES.@@@", "\x26");
    b.door.board.conferenceFileBase = b.dir / "CNAMES";
    EXPECT_EQ(b.h.RunUntilExit([&] { OpenConferenceFile(b.door); }), 1);
    EXPECT_NE(b.h.TakeScreen().find(exists ? "Fatal Error  62" : "Fatal Error  53"),
              std::string::npos);
  }
}

TEST(IsConferenceAvailable, Rules) {
  struct Case {
    bool registered, isPublic, lockedOut;
    int16_t required, security;
    bool available;
  } cases[] = {
      {false, true, false, 10, 10, true},   // public, enough security
      {false, true, false, 11, 10, false},  // security too low
      {true, true, false, 11, 10, true},    // registered wins over security
      {true, false, true, 0, 0, true},      // registered wins over private and lock-out
      {false, false, false, 0, 10, false},  // private
      {false, true, true, 0, 10, false},    // locked out
      {false, true, false, -5, -5, true},   // signed comparison
  };
  for (const Case& c : cases) {
    Board b;
    ConferencePlan s = Conf("X");
    s.isPublic = c.isPublic;
    s.requiredSecurity = c.required;
    // Ten fillers take numbers 0 to 9, which puts the conference under test at 10.
    std::vector<ConferencePlan> plans(10, Conf("OTHER"));
    plans.push_back(s);  // conference 10: byte 1, bit 2
    b.Open(plans);
    // The "not set" value 0xFB has every bit of the byte but bit 2, so testing a neighbouring bit
    // would give the wrong answer and fail the case.
    b.door.session.registeredConfs = {0, uint8_t(c.registered ? 0x04 : 0xFB)};
    b.door.session.lockedOutConfs = {0, uint8_t(c.lockedOut ? 0x04 : 0xFB)};
    b.door.session.usersRecord.security = c.security;
    LoadConference(b.door.conference, b.door.lastRead, 10, b.door.errorPolicy);
    EXPECT_EQ(IsConferenceAvailable(b.door.conference.current, RightsOf(b.door.session)),
              c.available)
        << c.registered << c.isPublic << c.lockedOut << c.required << " " << c.security;
  }
}

TEST(IsConferenceAvailable, BitsBeyondTheFieldReadAsZero) {
  Board b;
  std::vector<ConferencePlan> plans(20, Conf("PRIVATE"));
  for (auto& s : plans) s.isPublic = false;
  b.Open(plans);
  // Conference 19 would be byte 2, bit 3, past the end of this one-byte field. It must count as
  // not registered, and being private it is then unavailable.
  b.door.session.registeredConfs = {0xFF};  // conferences 0 to 7 only
  LoadConference(b.door.conference, b.door.lastRead, 7, b.door.errorPolicy);
  EXPECT_TRUE(IsConferenceAvailable(b.door.conference.current, RightsOf(b.door.session)));
  LoadConference(b.door.conference, b.door.lastRead, 19, b.door.errorPolicy);
  EXPECT_FALSE(IsConferenceAvailable(b.door.conference.current, RightsOf(b.door.session)));
}

// Adds the caller's side to an open conference file: the two limits on the highest conference and
// a security of 10, which the plans' required security is measured against.
struct TableBoard : Board {
  TableBoard(const std::vector<ConferencePlan>& plans, int16_t maxConference, uint16_t areaCount) {
    Open(plans);
    door.user.maxConference = maxConference;
    door.session.areaCount = areaCount;
    door.session.usersRecord.security = 10;
  }
  // Reduces the table to number and list name, so that a test can compare it whole.
  std::vector<std::pair<int, std::string>> Table() {
    std::vector<std::pair<int, std::string>> out;
    for (const ConferenceEntry& e : door.conference.table) out.push_back({e.number, e.listName});
    return out;
  }
};

TEST(BuildConferenceTable, ListNamesWithAndWithoutCapitalize) {
  ConferencePlan priv = Conf("HIDDEN");
  priv.isPublic = false;
  // Conference 2 is private and 4 has no name, so three of the five are listed, each under its own
  // number: 0, 1 and 3.
  std::vector<ConferencePlan> plans = {Conf("MAIN BOARD"), Conf("THIRTEEN CHAR"), priv,
                                       Conf("mixed Case"), Conf("")};
  for (const char* capitalize : {"YES", "NO"}) {
    TableBoard b(plans, 10, 10);
    b.door.config.capitalize = capitalize;
    BuildConferenceTable(b.door);
    using Row = std::pair<int, std::string>;
    // Capitalising raises the first letter and lowers the rest, so "mixed Case" becomes "Mixed
    // case"; otherwise the name stays as stored. List names are 13 wide, one less than the name
    // field.
    if (std::string(capitalize) == "YES")
      EXPECT_EQ(b.Table(), (std::vector<Row>{
                               {0, "Main board   "}, {1, "Thirteen char"}, {3, "Mixed case   "}}));
    else
      EXPECT_EQ(b.Table(), (std::vector<Row>{
                               {0, "MAIN BOARD   "}, {1, "THIRTEEN CHAR"}, {3, "mixed Case   "}}));
    EXPECT_EQ(b.door.conference.count, 3);
  }
}

TEST(BuildConferenceTable, NothingAvailableGivesCountZero) {
  ConferencePlan main = Conf("MAIN");
  main.newsFile = "C:\\NEWS";
  // Above the caller's 10, so conference 0 is not listed although it is public.
  main.requiredSecurity = 99;
  ConferencePlan other = Conf("OTHER");
  other.isPublic = false;
  TableBoard b({main, other}, 1, 40);
  BuildConferenceTable(b.door);
  EXPECT_TRUE(b.door.conference.table.empty());
  EXPECT_EQ(b.door.conference.count, 0);
  // Conference 0's news file is set even though it is not listed.
  EXPECT_EQ(b.door.conference.current.newsFile.substr(0, 7), "C:\\NEWS");
}

TEST(BuildConferenceTable, HighestConferenceLimits) {
  // The highest conference is itself included: a limit of 5 lists 0 to 5, six entries, and an
  // areaCount of 3 lists four.
  std::vector<ConferencePlan> plans(8, Conf("CONF"));
  struct Case {
    int16_t maxConference;
    uint16_t areaCount;
    size_t listed;
  } cases[] = {
      {7, 40, 8},   // all of the file
      {5, 40, 6},   // maxConference limits
      {7, 3, 4},    // areaCount lowers the highest conference
      {40, 60, 8},  // more than the file holds: the rest are absent
  };
  for (const Case& c : cases) {
    TableBoard b(plans, c.maxConference, c.areaCount);
    BuildConferenceTable(b.door);
    EXPECT_EQ(b.door.conference.table.size(), c.listed) << c.maxConference << " " << c.areaCount;
  }
}

TEST(StoreLastRead, WritesTheCurrentConferencesEntry) {
  Board b;
  b.Open({Conf("MAIN"), Conf("ONE")});
  // Makes 1 the current number, which is what StoreLastRead picks the entry by; entry 0 has to
  // stay untouched.
  LoadConference(b.door.conference, b.door.lastRead, 1, b.door.errorPolicy);
  b.door.conference.current.lastRead = 99;
  StoreLastRead(b.door.conference.current, b.door.lastRead);
  EXPECT_EQ(b.door.lastRead[1], 99);
  EXPECT_EQ(b.door.lastRead[0], 0);
}

}  // namespace

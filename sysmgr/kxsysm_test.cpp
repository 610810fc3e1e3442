// The real kxsysm on a pseudo-terminal, its screen checked in a terminal
// model, the board and KORVEX.USR written by the test writers.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/test_temp_dir.h"
#include "sysmgr/system_manager.h"
#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"
#include "testsupport/terminal_model.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// Each test writes a board and a user file into a temporary directory through Sysm, starts the
// program there and types keys at it. The output goes into a terminal model whose rows are
// compared with a ScreenText laid out by hand, while the user file is read back from disk, so a
// wrong screen and a wrong write show up separately. The program runs in parallel with the test,
// so Settle has to come between typing and checking. Raw offsets follow one layout: a 16-byte
// header, then records of a 251-byte fixed part and one map byte per conference.
const std::string PGUP = "\x1b[5~", PGDN = "\x1b[6~", HOME = "\x1b[H", END = "\x1b[F",
                  LEFT = "\x1b[D", RIGHT = "\x1b[C", INS = "\x1b[2~", DEL = "\x1b[3~", ESC = "\x1b";
// The field's free room: the PC's light shade, shown in UTF-8.
std::string Fill(int n) {
  std::string text;
  // The shade takes several bytes in UTF-8, so it is appended as a string; a std::string fill
  // repeats a single char and could not build it.
  for (int i = 0; i < n; ++i) text += "\u2591";
  return text;
}

// ---- What the screen should show, written from the screen's layout ----

struct ScreenText {
  // Rows start empty and grow as texts are put on them; screen row 1 is index 0.
  std::array<std::string, 25> rows;
  void Put(int row, int column, const std::string& text) {
    std::string& r = rows[size_t(row - 1)];
    // Cuts the text at column 80: at column 75, 81 - 75 leaves room for six characters.
    std::string cut = text.substr(0, size_t(81 - column));
    // A row shorter than the text's end is first filled with blanks, since replace needs its start
    // position to exist. Later texts overwrite earlier ones, as on a real screen.
    if (r.size() < size_t(column - 1) + cut.size()) r.resize(size_t(column - 1) + cut.size(), ' ');
    r.replace(size_t(column - 1), cut.size(), cut);
  }
  std::string Row(int row) const {
    std::string r = rows[size_t(row - 1)];
    // Drops trailing blanks. For a row of blanks the search gives npos, npos + 1 wraps to 0, and
    // the whole row is erased to "".
    return r.erase(r.find_last_not_of(' ') + 1);
  }
};

std::string Num(int value) {
  // A number that is not negative carries a blank where the minus sign would stand: 12 gives "
  // 12", -40 gives "-40".
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string Pad(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

ScreenText EditorScreen(int userCount) {
  ScreenText s;
  // Five blanks in front let the last five characters be taken whatever the length: 7 gives "
  // 7".
  std::string count = "     " + Num(userCount);
  s.Put(1, 1,
        "Number of users in Door: " + count.substr(count.size() - 5) +
            "                       Korvex System Manager");
  s.Put(4, 1, std::string(78, '-'));
  s.Put(5, 1, "User:");
  s.Put(7, 1, "[0]  Packet U/l's:       [1]  Total Msgs U/l'ed:       [2]  Packet D/l's:");
  s.Put(9, 1, "Last [D]ate on:                          Transfer [P]rotocol:");
  s.Put(10, 1, "Last [T]ime on:");
  s.Put(12, 1, "   Number of Conferences Downloading:");
  s.Put(14, 1, "Bu[L]letins:          [M]ax Size:                    NeT [S]tatus:");
  s.Put(15, 1, "     [N]ews:          [O]wn Msgs:                  [W]elcome File:");
  s.Put(16, 1, "New [F]iles:           [Q]deluxe:                  [G]oodbye File:");
  s.Put(18, 1, "   [C]  Display Conferences active in and messages Uploaded in each");
  s.Put(19, 1, "             Also:   Add/Delete conferences for this user");
  s.Put(21, 1, std::string(76, '-'));
  s.Put(23, 1, "[!]  Search For a User                         [PgDn] Next User");
  s.Put(24, 1, "[X]  Exit/Quit - Also [ESC]                    [PgUp] Prior User");
  return s;
}

std::string YesNo(int16_t flags, int bit) {
  return (flags & bit) ? "Yes" : "No ";
}

// The fields of one record at their rows and columns.
void PutRecord(ScreenText& s, const DoorUser& user) {
  const DoorUserPlan& u = user.plan;
  s.Put(5, 7, Pad(user.name, 25));
  s.Put(7, 20, Pad(Num(u.packetsUploaded), 6));
  s.Put(7, 50, Pad(Num(u.messagesUploaded), 6));
  s.Put(7, 75, Pad(Num(u.packetsDownloaded), 6));
  s.Put(9, 17, Pad(u.lastDate, 8));
  s.Put(9, 63, std::string(1, u.protocolLetter));
  s.Put(10, 17, Pad(u.lastTime, 5));
  int selected = 0;
  // Counts modes with bit value 1 set, so JOHN DOE's modes 1, 3, 5 and 2 give 3.
  for (auto [conference, mode] : u.selected) selected += mode & 1;
  s.Put(12, 40, Num(selected) + "    ");
  // The bits are written as plain numbers, apart from the program's OPT_ constants, so a changed
  // constant shows up here as a mismatch.
  s.Put(14, 14, YesNo(u.optionFlags, 1));
  s.Put(15, 14, YesNo(u.optionFlags, 2));
  s.Put(16, 14, YesNo(u.optionFlags, 4));
  s.Put(15, 35, YesNo(u.optionFlags, 8));
  s.Put(16, 35, YesNo(u.optionFlags, 16));
  s.Put(14, 68, YesNo(u.optionFlags, 32));
  s.Put(15, 68, YesNo(u.optionFlags, 64));
  s.Put(16, 68, YesNo(u.optionFlags, 128));
  s.Put(14, 35, u.maxPacketK == 0 ? "Unlimited" : Num(u.maxPacketK) + "         ");
}

// ---- The board and the users ----

DoorUser User(const std::string& name, int16_t packetsUp, int16_t messagesUp, int16_t packetsDown) {
  // Fields not set here keep the defaults of DoorUserPlan, the selected conferences among them;
  // tests that need an exact list replace it.
  DoorUser u;
  u.name = name;
  u.plan.packetsUploaded = packetsUp;
  u.plan.messagesUploaded = messagesUp;
  u.plan.packetsDownloaded = packetsDown;
  return u;
}

// Seven users, entered in this order; the first is the tree's root.
std::vector<DoorUser> SevenUsers() {
  // The order matters twice: it gives the record numbers that paging expects, and it shapes the
  // name tree that the search test walks. SUE STONE, the last, has the longest counters, so paging
  // from her to JOHN DOE would reveal digits left behind.
  std::vector<DoorUser> users = {User("JOHN DOE", 3, 41, 12),        User("MARY SMITH", 1, 2, 3),
                                 User("ALAN BROWN", 0, 0, 0),        User("ZED ZULU", 9, 99, 999),
                                 User("KAREN KING", 4, 5, 6),        User("BOB BAKER", 7, 8, 9),
                                 User("SUE STONE", 12345, 222, 3333)};
  DoorUserPlan& john = users[0].plan;
  john.protocolLetter = 'Z';
  john.lastDate = "12-01-26";
  john.lastTime = "21:05";
  // Bulletins, news, own messages and welcome are on, 75 in all; the other four switches start
  // off.
  john.optionFlags = 1 + 2 + 8 + 64;
  // Conference 7 has mode 2, with bit value 1 clear, so it is stored in the map but neither
  // counted nor listed.
  john.selected = {{0, 1}, {2, 3}, {5, 5}, {7, 2}};
  users[6].plan.maxPacketK = 250;
  users[6].plan.optionFlags = 255;
  users[6].plan.protocolLetter = 'X';
  return users;
}

BoardPlan Board(int conferences = 3) {
  BoardPlan plan;
  plan.sampleDoorFiles = false;
  plan.conferences.resize(size_t(conferences));
  const char* names[] = {"MAIN BOARD", "GENERAL", "PROGRAMMING"};
  for (int n = 0; n < conferences; ++n) {
    // The first three conferences have real names; from 3 on the name is made from the number,
    // such as "CONF 3".
    plan.conferences[size_t(n)].record.name = n < 3 ? names[n] : "CONF " + std::to_string(n);
    plan.conferences[size_t(n)].writeBase = false;
  }
  return plan;
}

// One run of kxsysm with its board, its process and the model of its screen. Members are destroyed
// in reverse order, so the process object goes before the temporary directory it works in.
struct Sysm {
  platform::testing::TempDir dir;
  BoardPaths paths;
  std::unique_ptr<PtyProcess> process;
  TerminalModel model{true};
  // How much of the process output the model has had, so that each byte is fed once.
  size_t fed = 0;

  // Writes the board without a user file; the start-up tests use this form to begin with a missing
  // or damaged one.
  explicit Sysm(const BoardPlan& plan) { paths = WriteBoard(dir.path, plan); }
  // highest is the header's highest conference number. The default 39 means 40 map bytes, so a
  // record is 251 + 40 = 291 bytes long, the figure used in offsets below.
  Sysm(const BoardPlan& plan, const std::vector<DoorUser>& users, int16_t highest = 39)
      : Sysm(plan) {
    WriteDoorUsers(paths.doorUserFile, highest, users);
  }

  void Start(int rows = 25, int columns = 80) {
    PtyProcessOptions options;
    options.program = std::string(KORVEX_BIN_DIR) + "/kxsysm";
    options.workDir = paths.doorDir;
    options.line = PtyProcessOptions::LINE_NONE;
    // Drive C is mapped to the temporary directory, and the UTF-8 locale matches the shade
    // characters that Fill expects.
    options.env = {{"KORVEX_DRIVE_C", dir.path}, {"LANG", "C.UTF-8"}};
    options.screenRows = rows;
    options.screenColumns = columns;
    process = std::make_unique<PtyProcess>(options);
  }
  // Starts and waits for the first record on the screen.
  void StartEditor() {
    Start();
    // A failed ASSERT returns from this helper and not from the test that called it. The awaited
    // text stands on row 24, drawn before the record's fields, so Settle has to follow.
    ASSERT_TRUE(process->WaitForScreen("[PgUp] Prior User")) << Screen();
    Settle();
  }

  // Waits until kxsysm has used every key and written everything.
  void Settle() {
    // Gives up after 200 rounds without failing; the caller's own checks then show what is
    // missing. It also stops once the process has ended.
    for (int round = 0; round < 200 && !process->WaitExit(0).ended; ++round) {
      size_t before = process->ScreenOutput().size();
      process->Pump(0.04);
      // Quiet output alone could mean the program is still working, so it must also be waiting for
      // input. The second Pump then collects bytes written between the two looks, and any new byte
      // starts another round.
      if (process->ScreenOutput().size() == before && process->WaitUntilWaiting(0.5)) {
        process->Pump(0.04);
        if (process->ScreenOutput().size() == before) break;
      }
    }
    Feed();
  }
  void Feed() {
    const std::string& out = process->ScreenOutput();
    // Passes on the new tail of the output. Feeding from the start again would replay old cursor
    // moves over the present screen.
    model.Feed(out.substr(fed));
    fed = out.size();
  }
  void Type(const std::string& keys) {
    process->TypeLocal(keys);
    Settle();
  }
  // Keys one after another, each used before the next is typed (an ESC
  // would otherwise run into the next key's sequence).
  void TypeEach(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) Type(k);
  }
  // Counts over the whole run, so a test with several steps has to add up its expected bells.
  int Bells() const {
    int n = 0;
    for (char c : process->ScreenOutput()) n += c == '\a';
    return n;
  }
  std::string Screen() {
    Feed();
    std::string text;
    // Meant for failure messages: all 25 rows with their numbers, after the newest output has been
    // fed.
    for (int row = 1; row <= 25; ++row) text += std::to_string(row) + ": " + model.Row(row) + "\n";
    return text;
  }
  void ExpectScreen(const ScreenText& expected, const std::string& when) {
    // Rows 1 to 24 hold the layout; stopping there lets the same check serve a 24-row terminal.
    for (int row = 1; row <= 24; ++row)
      EXPECT_EQ(model.Row(row), expected.Row(row)) << when << ", row " << row << "\n" << Screen();
  }
  std::string UserFile() const { return ReadFileBytes(paths.doorUserFile); }
  StoredDoorUser Stored(const std::string& name) const {
    return ReadDoorUser(paths.doorUserFile, name);
  }
  ExitStatus Quit() {
    // X ends the run from the main screen, the conference screen and the message for a small
    // terminal, but inside the field editor it would be typed as text.
    Type("X");
    return process->WaitExit(5);
  }
};

bool SameTerminalModes(const termios& a, const termios& b) {
  // Compares the four flag words; the control characters and speeds are not looked at.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

// ---- The main screen ----

TEST(KxsysmMainScreen, ShowsRecordOneAndEveryKeyChangesItsFieldAndTheFile) {
  std::vector<DoorUser> users = SevenUsers();
  Sysm s(Board(), users);
  s.StartEditor();
  ScreenText expected = EditorScreen(7);
  PutRecord(expected, users[0]);
  s.ExpectScreen(expected, "start");
  // Taken once the program is up, so the comparison at the end covers what the keys wrote and
  // nothing from start-up.
  std::string before = s.UserFile();

  // john and u are references into users[0]. The changes made by the steps add up there, and
  // PutRecord then draws the expected screen from the same record.
  DoorUser& john = users[0];
  DoorUserPlan& u = john.plan;
  struct Step {
    std::string what;
    std::vector<std::string> keys;
    std::function<void()> change;  // on the plan of record 1
  };
  // The steps build on one another, so their order counts: Q turns bit 16 on and the small q turns
  // it off again. An empty answer to M stores 0, which shows as "Unlimited", because EditMaxPacket
  // hands it straight to StoreNumber; EditCounter leaves its field alone when the answer is empty.
  const Step steps[] = {
      {"L", {"L"}, [&] { u.optionFlags ^= 1; }},
      {"N", {"N"}, [&] { u.optionFlags ^= 2; }},
      {"F", {"F"}, [&] { u.optionFlags ^= 4; }},
      {"O", {"O"}, [&] { u.optionFlags ^= 8; }},
      {"Q", {"Q"}, [&] { u.optionFlags ^= 16; }},
      {"S", {"S"}, [&] { u.optionFlags ^= 32; }},
      {"W", {"W"}, [&] { u.optionFlags ^= 64; }},
      {"G", {"G"}, [&] { u.optionFlags ^= 128; }},
      {"q in small letters", {"q"}, [&] { u.optionFlags ^= 16; }},
      {"0", {"0", "7\r"}, [&] { u.packetsUploaded = 7; }},
      {"1", {"1", "123\r"}, [&] { u.messagesUploaded = 123; }},
      {"2", {"2", "5\r"}, [&] { u.packetsDownloaded = 5; }},
      {"2 with a negative number", {"2", "-40\r"}, [&] { u.packetsDownloaded = -40; }},
      {"P", {"P", "x"}, [&] { u.protocolLetter = 'X'; }},
      {"P then ESC keeps the letter", {"P", ESC}, [] {}},
      {"D", {"D", "02-03-27\r"}, [&] { u.lastDate = "02-03-27"; }},
      {"D short", {"D", "1-2\r"}, [&] { u.lastDate = "1-2     "; }},
      {"T", {"T", "09:30\r"}, [&] { u.lastTime = "09:30"; }},
      {"M 350", {"M", "350\r"}, [&] { u.maxPacketK = 350; }},
      {"M empty", {"M", "\r"}, [&] { u.maxPacketK = 0; }},
      {"an unknown key", {"K"}, [] {}},
      {"Home, a cursor key", {HOME}, [] {}},
      {"F10", {"\x1b[21~"}, [] {}},
  };
  for (const Step& step : steps) {
    s.TypeEach(step.keys);
    step.change();
    ScreenText want = EditorScreen(7);
    PutRecord(want, john);
    s.ExpectScreen(want, step.what);
    // Read back from the file after each step, as a change could reach the screen without being
    // saved.
    StoredDoorUser stored = s.Stored("JOHN DOE");
    EXPECT_EQ(stored.optionFlags, u.optionFlags) << step.what;
    EXPECT_EQ(stored.packetsUploaded, u.packetsUploaded) << step.what;
    EXPECT_EQ(stored.messagesUploaded, u.messagesUploaded) << step.what;
    EXPECT_EQ(stored.packetsDownloaded, u.packetsDownloaded) << step.what;
    EXPECT_EQ(stored.protocolLetter, u.protocolLetter) << step.what;
    EXPECT_EQ(stored.lastDate, u.lastDate) << step.what;
    EXPECT_EQ(stored.lastTime, u.lastTime) << step.what;
    EXPECT_EQ(stored.maxPacketK, u.maxPacketK) << step.what;
  }
  // Only record 1's fixed part changed: the header and the other records
  // are as they were.
  std::string after = s.UserFile();
  // Equal sizes are required first, since the two substr comparisons after it rely on the same
  // offsets in both strings.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 16), before.substr(0, 16));
  // Skips the header and record 1's fixed part, 267 bytes; what is compared is record 1's
  // conference map and all later records.
  EXPECT_EQ(after.substr(16 + 251), before.substr(16 + 251));
  ExitStatus status = s.Quit();
  EXPECT_TRUE(status.ended && !status.signalled && status.code == 0);
}

TEST(KxsysmMainScreen, AChangeKeepsWhatADoorWroteToTheRecordMeanwhile) {
  std::vector<DoorUser> users = SevenUsers();
  Sysm s(Board(), users);
  s.StartEditor();
  // While JOHN DOE is on the screen, a door on another node counts a
  // packet for him (packetsDownloaded, bytes 51-52 of the fixed part).
  std::string bytes = s.UserFile();
  // Sets the low byte at offset 67; the count was 12, so the high byte is already 0.
  bytes[16 + 51] = 13;
  WriteFileBytes(s.paths.doorUserFile, bytes);
  // Makes three kinds of change, a switch, a number and a text. Each goes through SaveChange,
  // which reads the record again before writing; without that the 12 held in memory would
  // overwrite the 13.
  s.TypeEach({"L", "0", "5\r", "T", "10:00\r"});
  StoredDoorUser stored = s.Stored("JOHN DOE");
  EXPECT_EQ(stored.packetsDownloaded, 13);
  // 75 with bit value 1 flipped is 74, so the other switches stay as they were.
  EXPECT_EQ(stored.optionFlags, (1 + 2 + 8 + 64) ^ 1);
  EXPECT_EQ(stored.packetsUploaded, 5);
  EXPECT_EQ(stored.lastTime, "10:00");
  // Column 75 is index 74. The record read again for the save is also the one shown, so the door's
  // 13 reaches the screen.
  EXPECT_EQ(s.model.Row(7).substr(74), " 13");

  // The caller selects conference 1 meanwhile; adding conference 3 keeps it.
  s.Type("C");
  bytes = s.UserFile();
  // Map byte of conference 1, at offset 268, changed behind the program's back while its list is
  // on the screen.
  bytes[16 + 251 + 1] = 1;
  WriteFileBytes(s.paths.doorUserFile, bytes);
  s.TypeEach({"A", "#3\r"});
  // bytes becomes the expected file: conference 1 as the caller set it plus conference 3 as added
  // here. A map written back from memory would lose the first.
  bytes[16 + 251 + 3] = 1;
  EXPECT_EQ(s.UserFile(), bytes);
  // A cell is 19 characters, 7 for the count and 12 for the name, so the second name begins at
  // index 26. GENERAL there shows that the list was drawn from the map read again.
  EXPECT_EQ(s.model.Row(11).substr(0, 26), "   (0) MAIN BOARD     (0) ");
  EXPECT_EQ(s.model.Row(11).substr(26, 7), "GENERAL");
}

// kxadd replaces KORVEX.USR with a new file while kxsysm has the old one
// open: the next change goes into the new file, beside kxadd's.
TEST(KxsysmMainScreen, AChangeAfterKxaddGoesIntoTheFileKxaddWrote) {
  std::vector<DoorUser> users = SevenUsers();
  Sysm s(Board(), users);
  s.StartEditor();
  const std::string dir = fs::path(s.paths.doorUserFile).parent_path().string();
  // kxadd runs to its end while kxsysm waits for a key; an exit code other than 0 stops the test
  // here.
  ASSERT_EQ(std::system(("cd '" + dir + "' && " KORVEX_BIN_DIR "/kxadd 7 >/dev/null").c_str()), 0);
  s.TypeEach({"T", "10:00\r"});
  // Stored opens the file by its path and so sees kxadd's file. A write into the old, still open
  // file would leave the former time here.
  EXPECT_EQ(s.Stored("JOHN DOE").lastTime, "10:00");
  const std::string bytes = s.UserFile();
  // The record length is the header's first word, low byte first: 35 + 1 * 256 would be 291. It is
  // taken from the new file, not assumed.
  const int recordLength = uint8_t(bytes[0]) | (uint8_t(bytes[1]) << 8);
  for (size_t n = 0; n < users.size(); ++n)
    EXPECT_EQ(bytes[16 + n * size_t(recordLength) + 251 + 7] & 1, 1) << "record " << n + 1;
}

TEST(KxsysmMainScreen, PagingWrapsAtBothEnds) {
  std::vector<DoorUser> users = SevenUsers();
  Sysm s(Board(), users);
  s.StartEditor();
  struct Step {
    std::string key;
    int record;  // shown afterwards
  };
  // Digits 9 and 3 page like PgUp and PgDn. From record 1 the steps go back over the start to 7,
  // over the end to 1, on to 2, then back to 1 and 7, and over the end again to 1.
  const Step steps[] = {{PGUP, 7}, {PGDN, 1}, {PGDN, 2}, {"9", 1}, {"9", 7}, {"3", 1}};
  // Each record shows whole over the one before: no digit of a longer
  // number stays behind, no label is written over.
  for (const Step& step : steps) {
    s.Type(step.key);
    ScreenText want = EditorScreen(7);
    PutRecord(want, users[size_t(step.record - 1)]);
    s.ExpectScreen(want, "after key " + step.key + " (record " + std::to_string(step.record) + ")");
  }
  // A toggle after paging changes the record shown.
  s.TypeEach({PGUP, "Q"});
  // The switch flips in record 7, 255 - 16 = 239, while record 1 keeps its flags: the save follows
  // the current record.
  EXPECT_EQ(s.Stored("SUE STONE").optionFlags, 255 - 16);
  EXPECT_EQ(s.Stored("JOHN DOE").optionFlags, 1 + 2 + 8 + 64);
}

TEST(KxsysmMainScreen, SearchFindsAUserOrShowsTheClosestName) {
  std::vector<DoorUser> users = SevenUsers();
  Sysm s(Board(), users);
  s.StartEditor();
  s.Type("!");
  // The prompt is 17 characters long, so the 25 places of the field start right after it, at
  // column 18.
  EXPECT_EQ(s.model.Row(22), "Search for whom: " + Fill(25));
  // Typed in small letters and found, because SearchUser turns the answer into capitals before the
  // lookup.
  s.Type("karen king\r");
  ScreenText want = EditorScreen(7);
  PutRecord(want, users[4]);
  s.ExpectScreen(want, "found");

  // KATE's walk goes right of JOHN DOE, left of MARY SMITH and ends right
  // of KAREN KING, the last name read.
  s.TypeEach({"!", "KATE\r"});
  EXPECT_EQ(s.model.Row(22), "User Not Found, Closest match was KAREN KING");
  // The key is used up by the wait. Acted on as X it would end the program and clear row 24, and
  // the next check would fail.
  s.Type("x");  // a key ends the wait
  s.ExpectScreen(want, "after the closest name");
}

TEST(KxsysmMainScreen, ExitRestoresTheTerminalOnEveryWayOut) {
  struct Case {
    std::string what;
    std::function<void(Sysm&)> end;
    // Whether the process must die by the signal itself; otherwise it has to exit with code 0.
    bool signalled;
  };
  const Case cases[] = {
      {"X", [](Sysm& s) { s.Type("X"); }, false},
      {"ESC", [](Sysm& s) { s.Type(ESC); }, false},
      {"X on the conference screen",
       [](Sysm& s) {
         s.TypeEach({"C", "X"});
       },
       false},
      {"SIGTERM", [](Sysm& s) { s.process->Signal(SIGTERM); }, true},
      {"SIGHUP", [](Sysm& s) { s.process->Signal(SIGHUP); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sysm s(Board(), SevenUsers());
    s.StartEditor();
    // Ins switches the field's cursor from block to underline, so there is a changed cursor shape
    // to put back at the end. The Enter that follows stores 1 and returns to the main screen.
    s.TypeEach({"2", INS, "1"});  // in the field editor: the cursor changed
    s.Type("\r");
    c.end(s);
    ExitStatus status = s.process->WaitExit(5);
    ASSERT_TRUE(status.ended);
    EXPECT_EQ(status.signalled, c.signalled);
    if (!c.signalled) {
      EXPECT_EQ(status.code, 0);
      s.Feed();
      // The model counts rows and columns from 0, the screen layout from 1.
      EXPECT_EQ(s.model.Cursor().row + 1, 24);
      EXPECT_EQ(s.model.Cursor().col + 1, 1);
      // A normal exit clears row 24 and leaves the cursor there, while the rest of the screen
      // stays, as the check of row 1 shows.
      EXPECT_EQ(s.model.Row(24), "") << "the row that gets the shell's prompt";
      EXPECT_EQ(s.model.Row(1).substr(0, 25), "Number of users in Door: ");
    } else {
      // Stopped anywhere on the screen: the prompt gets the last row.
      s.Feed();
      EXPECT_EQ(s.model.Cursor().row + 1, 25);
      EXPECT_EQ(s.model.Cursor().col + 1, 1);
    }
    termios now;
    // The modes are read after the process has ended and compared with those from before it
    // started; raw input left on would make the two differ.
    ASSERT_TRUE(s.process->LocalTermios(now));
    EXPECT_TRUE(SameTerminalModes(now, s.process->InitialLocalTermios()));
    // The terminal's own cursor is back.
    EXPECT_NE(s.process->ScreenOutput().find("\x1b[0 q\x1b[?25h"), std::string::npos);
  }
}

// ---- The field editor ----

TEST(KxsysmFieldEditor, EditsTheTextAsTyped) {
  struct Case {
    std::string what;
    std::vector<std::string> keys;
    int16_t stored;  // packetsDownloaded afterwards (12 before)
    int bells;
  };
  // Some traces: after "123" and two Lefts the cursor is on the 2, so 9 gives 193 when overwriting
  // and 1923 when inserting. After Home on "12", four Rights stop at position 3 and the 4 is
  // appended. End on five characters goes to position 5, not 6; the 9 typed there rings because
  // TypeCharacter tests the length before the mode.
  const Case cases[] = {
      {"a sixth character with maximum 5", {"123456\r"}, 12345, 1},
      {"ESC on a filled field clears it", {"12", ESC, "9\r"}, 9, 0},
      {"ESC on an empty field leaves with no answer", {ESC}, 12, 0},
      {"Enter on an empty field leaves with no answer", {"\r"}, 12, 0},
      {"overwrite is the keyboard's state at start", {"123", LEFT, LEFT, "9\r"}, 193, 0},
      {"Ins switches to insert", {INS, "123", LEFT, LEFT, "9\r"}, 1923, 0},
      {"Backspace", {"123\b\r"}, 12, 0},
      {"Backspace at the start", {"1", LEFT, "\b\r"}, 1, 0},
      {"Home and Del", {"123", HOME, DEL, "\r"}, 23, 0},
      {"Del at the end", {"123", DEL, "\r"}, 123, 0},
      {"Right stops after the text", {"12", HOME, RIGHT, RIGHT, RIGHT, RIGHT, "4\r"}, 124, 0},
      {"End on a full field stays on its last character", {"12345", END, "9\r"}, 12345, 1},
      {"End then Backspace", {"1234", HOME, END, "\b\r"}, 123, 0},
      {"a full field rings in overwrite mode too", {"12345", HOME, "9\r"}, 12345, 1},
      {"a number beyond 16 bits changes nothing", {"99999\r"}, 12, 1},
      {"a control key is not typed",
       {"3\x01"
        "4\r"},
       34,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new run for each case, so the counter starts at 12 and the bells at 0.
    Sysm s(Board(), SevenUsers());
    s.StartEditor();
    s.Type("2");
    // The prompt has 32 characters and the field begins at column 35, which leaves two blanks
    // between them.
    EXPECT_EQ(s.model.Row(22), "Enter New number of Packet D/l's  " + Fill(5));
    EXPECT_EQ(s.model.Cursor().row + 1, 22);
    EXPECT_EQ(s.model.Cursor().col + 1, 35);
    s.TypeEach(c.keys);
    EXPECT_EQ(s.Stored("JOHN DOE").packetsDownloaded, c.stored);
    // Columns 75 to 80 hold six characters, just enough for " 12345".
    EXPECT_EQ(s.model.Row(7).substr(74), Num(c.stored).substr(0, 6));
    // The prompt row is cleared by the ShowRecord that follows every counter key, with or without
    // an answer.
    EXPECT_EQ(s.model.Row(22), "");
    EXPECT_EQ(s.Bells(), c.bells);
  }
}

TEST(KxsysmFieldEditor, ShowsTheTextFillAndCursor) {
  Sysm s(Board(), SevenUsers());
  s.StartEditor();
  s.TypeEach({"2", "12"});
  EXPECT_EQ(s.model.Row(22), "Enter New number of Packet D/l's  12" + Fill(3));
  // Two characters typed from column 35 put the cursor at 37, on the first shade character.
  EXPECT_EQ(s.model.Cursor().col + 1, 37);
  s.Type(HOME);
  EXPECT_EQ(s.model.Cursor().col + 1, 35);
  // The field holds text, so this ESC empties it and stays in the editor; a second one would
  // leave.
  s.Type(ESC);
  EXPECT_EQ(s.model.Row(22), "Enter New number of Packet D/l's  " + Fill(5));
  EXPECT_EQ(s.model.Cursor().col + 1, 35);
  // The 42 blanks of the clearing stop at the screen's edge.
  s.TypeEach({"\r", "C", "A", "MAIN", ESC});
  // Blanks running on past column 80 of the prompt row would wrap and wipe the start of row 23.
  EXPECT_EQ(s.model.Row(23).substr(0, 5), "[Esc]");
}

// ---- The conference screen ----

TEST(KxsysmConferenceScreen, ListsFortyOneConferencesPastRowTwenty) {
  DoorUser user = User("JOHN DOE", 1, 2, 3);
  user.plan.selected.clear();
  // Modes alternate between 1 and 3; both have bit value 1 set, so all 41 conferences are listed.
  for (int c = 0; c < 41; ++c) user.plan.selected.push_back({c, c % 2 ? 3 : 1});
  user.plan.selected.push_back({45, 2});  // not selected: bit value 1 clear
  // Pairs of conference and reply count, one per upload slot. Conference 10 has two slots, -1 and
  // then 4, and conference 7 a slot that holds 0.
  user.plan.uploads = {{0, 5}, {3, 12}, {7, 0}, {10, -1}, {10, 4}, {40, 1234}};
  // The header allows conferences up to 60 while the board has 50, so the map is longer than the
  // list of names.
  Sysm s(Board(50), {user}, 60);
  s.StartEditor();
  s.Type("C");

  ScreenText want = EditorScreen(1);
  PutRecord(want, user);
  // The blanks first wipe the main screen's text from the expected row 9, then the heading goes in
  // at column 23.
  want.Put(9, 1, std::string(78, ' '));
  want.Put(9, 23, "(Messages Uploaded) Conference Name");
  // Clears down to row 20 and no further, so the dashes of the main screen's row 21 remain to the
  // right of the list.
  for (int row = 10; row <= 20; ++row) want.Put(row, 1, std::string(75, ' '));
  want.Put(23, 1, "[Esc]  Return to Prior Screen                  [PgDn] Next User ");
  want.Put(24, 1, "[X]  Exit/Quit                                 [PgUp] Prior User");
  auto name = [](int c) {
    const char* names[] = {"MAIN BOARD", "GENERAL", "PROGRAMMING"};
    return Pad(c < 3 ? names[c] : "CONF " + std::to_string(c), 12);
  };
  // Each count fills seven characters. A conference with a slot shows its number with the leading
  // blank, "( 0)" for 7, while one without a slot shows "(0)". With 1234 the text would be eight
  // long, so the opening bracket is lost.
  auto count = [](int c) -> std::string {
    switch (c) {
      case 0:
        return "  ( 5) ";
      case 3:
        return " ( 12) ";
      case 7:
        return "  ( 0) ";
      case 10:
        return "  ( 4) ";  // its first slot holds -1 and is passed over
      case 40:
        return " 1234) ";
      default:
        return "   (0) ";
    }
  };
  // Four cells of 19 columns to a row: conference 5 goes to row 12, column 20, and conference 40
  // alone to row 21, column 1.
  for (int c = 0; c < 41; ++c) want.Put(11 + c / 4, 1 + (c % 4) * 19, count(c) + name(c));
  s.ExpectScreen(want, "conference screen");
  // The cell takes columns 1 to 19, and the dashes of the rule go on from column 20.
  EXPECT_EQ(s.model.Row(21).substr(0, 25), " 1234) CONF 40     ------");

  // ESC brings the main screen back whole.
  s.Type(ESC);
  ScreenText main = EditorScreen(1);
  PutRecord(main, user);
  s.ExpectScreen(main, "back on the main screen");
}

TEST(KxsysmConferenceScreen, ALongerListStopsAboveThePromptRow) {
  DoorUser user = User("JOHN DOE", 1, 2, 3);
  user.plan.selected.clear();
  for (int c = 0; c < 60; ++c) user.plan.selected.push_back({c, 1});
  Sysm s(Board(3), {user}, 60);
  s.StartEditor();
  s.Type("C");
  const std::string blank = "   (0) " + std::string(12, ' ');
  // Rows 11 to 21 hold 11 * 4 = 44 cells, so row 21 shows conferences 40 to 43 and the last 16 are
  // left out. The board names three conferences, hence the blank names.
  EXPECT_EQ(s.model.Row(21), blank + blank + blank + "   (0)");
  EXPECT_EQ(s.model.Row(22), "");
  EXPECT_EQ(s.model.Row(23), "[Esc]  Return to Prior Screen                  [PgDn] Next User");
  // Row 1 still in its place shows that the long list did not scroll the screen.
  EXPECT_EQ(s.model.Row(1).substr(0, 25), "Number of users in Door: ");
}

TEST(KxsysmConferenceScreen, AddsAndDropsByNumberAndByName) {
  DoorUser first = User("JOHN DOE", 1, 2, 3);
  first.plan.selected = {{5, 3}};
  DoorUser second = User("MARY SMITH", 4, 5, 6);
  second.plan.selected = {{5, 5}, {0, 2}};
  Sysm s(Board(), {first, second});
  s.StartEditor();
  s.Type("C");
  // The expected file, changed byte by byte along with the steps; comparing it whole also catches
  // a write to any other place.
  std::string file = s.UserFile();
  // The maps begin at 16 + 251 = 267 for the first user and one record of 291 bytes later, at 558,
  // for the second.
  const size_t map1 = 16 + 251, map2 = 16 + 291 + 251;

  struct Step {
    std::string what;
    std::vector<std::string> keys;
    size_t at;  // byte of the file that changes (0: none)
    uint8_t value;
    int bells;
    std::string row7;  // the counters row afterwards
  };
  const std::string counters1 =
      "[0]  Packet U/l's:  1    [1]  Total Msgs U/l'ed:  2    [2]  Packet D/l's:  3";
  const std::string counters2 =
      "[0]  Packet U/l's:  4    [1]  Total Msgs U/l'ed:  5    [2]  Packet D/l's:  6";
  const std::string counters2b =
      "[0]  Packet U/l's:  9    [1]  Total Msgs U/l'ed:  5    [2]  Packet D/l's:  6";
  // Adding sets bit value 1, keeps 2 and clears 4: 3 stays 3, 5 becomes 1, 2 becomes 3. Dropping
  // turns 1 into 0. A number outside the map or a missing number is passed over without a bell; a
  // name that matches nothing rings once. The counter step writes at offset 47 of the fixed part,
  // where packetsUploaded lies.
  const Step steps[] = {
      {"#5 added to a byte of 3", {"A", "#5\r"}, map1 + 5, 3, 0, counters1},
      {"next user", {PGDN}, 0, 0, 0, counters2},
      {"#5 added to a byte of 5", {"A", "#5\r"}, map2 + 5, 1, 0, counters2},
      {"#5 dropped", {"D", "#5\r"}, map2 + 5, 0, 0, counters2},
      {"#40 beyond highestConference 39", {"A", "#40\r"}, 0, 0, 0, counters2},
      {"MAIN BOARD by name", {"A", "main board\r"}, map2 + 0, 3, 0, counters2},
      {"a name no conference has", {"A", "NOWHERE\r"}, 0, 0, 1, counters2},
      {"an empty answer", {"A", "\r"}, 0, 0, 0, counters2},
      {"# without a number", {"A", "#\r"}, 0, 0, 0, counters2},
      {"a negative number", {"D", "#-1\r"}, 0, 0, 0, counters2},
      {"# with blanks", {"A", "# 2\r"}, map2 + 2, 1, 0, counters2},
      {"GENERAL added by name", {"A", "General\r"}, map2 + 1, 1, 0, counters2},
      {"PROGRAMMING dropped by name", {"D", "programming  \r"}, map2 + 2, 0, 0, counters2},
      {"a counter", {"0", "9\r"}, 16 + 291 + 47, 9, 0, counters2b},
      {"an empty counter answer", {"1", ESC}, 0, 0, 0, counters2b},
      {"previous user", {"9"}, 0, 0, 0, counters1},
      {"and back", {PGUP}, 0, 0, 0, counters2b},
  };
  int bells = 0;
  for (const Step& step : steps) {
    s.TypeEach(step.keys);
    // 0 can stand for "no change" because offset 0 is in the header, which no step writes.
    if (step.at) file[step.at] = char(step.value);
    bells += step.bells;
    EXPECT_EQ(s.UserFile(), file) << step.what;
    // bells is the running total, as Bells counts from the start of the run.
    EXPECT_EQ(s.Bells(), bells) << step.what;
    EXPECT_EQ(s.model.Row(22), "") << step.what;
    EXPECT_EQ(s.model.Row(7), step.row7) << step.what;
    // The heading has to survive each step: paging and counter answers are handled without leaving
    // the conference screen.
    EXPECT_EQ(s.model.Row(9).substr(22), "(Messages Uploaded) Conference Name") << step.what;
  }
  // The list shows MARY SMITH's conferences 0 and 2 now.
  EXPECT_EQ(s.model.Row(11), "   (0) MAIN BOARD     (0) GENERAL");
  EXPECT_EQ(s.model.Row(5).substr(0, 16), "User: MARY SMITH");
}

// ---- Start-up and damaged files ----

struct StartCase {
  std::string what;
  // Changes the plan before the board is written; either function may be null, which leaves that
  // part as Board makes it.
  std::function<void(BoardPlan&)> board;
  std::function<void(Sysm&)> files;  // after the board is written
  std::string message;
  bool waits;  // the 3-second wait that a key ends
};

TEST(KxsysmStartUp, EndsWithItsMessageWhenItCannotGoOn) {
  auto users = [](Sysm& s) { WriteDoorUsers(s.paths.doorUserFile, 39, SevenUsers()); };
  const StartCase cases[] = {
      {"no configuration file", nullptr, [](Sysm& s) { fs::remove(s.paths.doorConfig); },
       "SYSOP: Configuration file cannot be found. Program returning", true},
      {"no PCB key",
       [](BoardPlan& p) {
         // Replaces the configuration's lines with a set that lacks PCB=; the user file is written
         // all the same, so the configuration is what stops the run.
         p.doorConfig = {"BBSID=KXTEST", "USER="};
       },
       users, "SYSOP: Error in configuration file, PCB= missing!", true},
      {"no KORVEX.USR", nullptr, nullptr, "No Users in KORVEX.USR!  - Program aborting", false},
      {"an empty KORVEX.USR", nullptr, [](Sysm& s) { WriteFileBytes(s.paths.doorUserFile, ""); },
       "No Users in KORVEX.USR!  - Program aborting", false},
      {"a header without users", nullptr,
       [](Sysm& s) { WriteDoorUsers(s.paths.doorUserFile, 39, {}); },
       "No Users in KORVEX.USR!  - Program aborting", false},
      {"record sizes that do not fit", nullptr,
       [](Sysm& s) {
         WriteDoorUsers(s.paths.doorUserFile, 39, SevenUsers());
         std::string bytes = ReadFileBytes(s.paths.doorUserFile);
         // The header now says 100 bytes a record, less than the 251 of the fixed part alone.
         bytes[0] = 100;
         bytes[1] = 0;
         WriteFileBytes(s.paths.doorUserFile, bytes);
       },
       "KORVEX.USR is damaged", false},
      {"more users than records", nullptr,
       [](Sysm& s) {
         WriteDoorUsers(s.paths.doorUserFile, 39, SevenUsers());
         std::string bytes = ReadFileBytes(s.paths.doorUserFile);
         // Byte 6 is the low byte of the user count: it says 8 while the file holds seven records.
         bytes[6] = 8;
         WriteFileBytes(s.paths.doorUserFile, bytes);
       },
       "KORVEX.USR is damaged", false},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    BoardPlan plan = Board();
    if (c.board) c.board(plan);
    Sysm s(plan);
    if (c.files) c.files(s);
    std::string before = s.UserFile();
    // Noted before the start, since the program itself makes an empty file when there is none.
    bool existed = fs::exists(s.paths.doorUserFile);
    s.Start();
    ASSERT_TRUE(s.process->WaitForScreen(c.message)) << s.Screen();
    if (c.waits) {
      // The key must come after the wait has begun, otherwise the time measured would say nothing
      // about the wait.
      ASSERT_TRUE(s.process->WaitUntilWaiting());
      double start = MonotonicSeconds();
      s.process->TypeLocal("x");
      ExitStatus status = s.process->WaitExit(10);
      // Under 2.5 seconds shows that the key ended the 3-second wait and that it did not simply
      // run out.
      EXPECT_LT(MonotonicSeconds() - start, 2.5);
      EXPECT_TRUE(status.ended && status.code == 0);
    } else {
      ExitStatus status = s.process->WaitExit(10);
      EXPECT_TRUE(status.ended && status.code == 0);
    }
    // Nothing written, except the empty file made where there was none.
    if (existed) {
      EXPECT_EQ(s.UserFile(), before);
    }
    // rfind with position 0 tests for a prefix. The case without a configuration file has no user
    // file either, but its message differs, so nothing is asked of the file there.
    if (!existed && c.message.rfind("No Users", 0) == 0) {
      EXPECT_TRUE(fs::exists(s.paths.doorUserFile));
      EXPECT_EQ(fs::file_size(s.paths.doorUserFile), 0u);
    }
    termios now;
    ASSERT_TRUE(s.process->LocalTermios(now));
    EXPECT_TRUE(SameTerminalModes(now, s.process->InitialLocalTermios()));
  }
}

TEST(KxsysmStartUp, ASmallTerminalGetsAClearMessage) {
  Sysm s(Board(), SevenUsers());
  // Start is used directly, because StartEditor would wait for a main screen that is not drawn at
  // this size.
  s.Start(20, 70);
  EXPECT_TRUE(s.process->WaitForScreen(
      "KXSYSM needs a screen of at least 80 x 24 characters; this one is 70 x 20."));
  ExitStatus status = s.process->WaitExit(5);
  EXPECT_TRUE(status.ended && status.code == 0);
}

TEST(KxsysmStartUp, AnEightyByTwentyFourTerminalHoldsTheWholeScreen) {
  std::vector<DoorUser> users = SevenUsers();
  Sysm s(Board(), users);
  // The model has to have the same size as the terminal, or wrapping and scrolling at the last row
  // would differ between them.
  s.model.Resize(24, 80);
  s.Start(24, 80);
  ASSERT_TRUE(s.process->WaitForScreen("[PgUp] Prior User")) << s.Screen();
  s.Settle();
  ScreenText want = EditorScreen(7);
  PutRecord(want, users[0]);
  s.ExpectScreen(want, "24 rows");
}

TEST(KxsysmMainScreen, ATerminalResizedDuringTheRunGetsItsScreenAgain) {
  std::vector<DoorUser> users = SevenUsers();
  Sysm s(Board(), users);
  s.StartEditor();
  auto resize = [&s](int rows, int columns) {
    // Output from before the change is fed at the old size; only then are the model and the
    // terminal resized, in that order, so the redraw meets a model of the new size.
    s.Feed();
    s.model.Resize(rows, columns);
    s.process->ResizeScreen(rows, columns);
    s.process->Pump(0.7);  // the key wait looks at the size twice a second
    s.Settle();
  };
  // Too small: the message, and keys other than X change nothing.
  std::string before = s.UserFile();
  resize(20, 70);
  // The message wraps at the terminal's edge.
  EXPECT_EQ(s.model.Row(1) + s.model.Row(2),
            "KXSYSM needs a screen of at least 80 x 24 characters; this one is 70 x 20.");
  s.TypeEach({"L", "2", "5", "\r"});
  // On the main screen these keys would flip the bulletins switch and store 5 as a counter; an
  // unchanged file shows they were ignored.
  EXPECT_EQ(s.UserFile(), before);

  ScreenText main = EditorScreen(7);
  PutRecord(main, users[0]);
  resize(24, 80);
  s.ExpectScreen(main, "back to 80 x 24");

  // The conference screen is drawn again over the main screen.
  s.Type("C");
  resize(30, 100);
  EXPECT_EQ(s.model.Row(9), std::string(22, ' ') + "(Messages Uploaded) Conference Name");
  // JOHN DOE's selected conferences are 0, 2 and 5; the board has three conferences, so 5 has no
  // name.
  EXPECT_EQ(s.model.Row(11), "   (0) MAIN BOARD     (0) PROGRAMMING    (0)");
  EXPECT_EQ(s.model.Row(5).substr(0, 14), "User: JOHN DOE");
  EXPECT_EQ(s.model.Row(23), "[Esc]  Return to Prior Screen                  [PgDn] Next User");
  s.Type(ESC);
  s.ExpectScreen(main, "back on the main screen at 100 x 30");
  resize(20, 70);
  // Quits while the terminal is too small, which shows that X still works behind the message.
  ExitStatus status = s.Quit();
  EXPECT_TRUE(status.ended && status.code == 0);
}

TEST(KxsysmStartUp, RepairsTheHeaderAndKeepsEveryWriteInsideItsRecord) {
  // A header that counts one conference too many: 290 bytes a record with
  // highestConference 39.
  Sysm s(Board(), SevenUsers(), 38);
  std::string bytes = s.UserFile();
  // The file's records are 251 + 39 = 290 bytes, for conferences 0 to 38; a highest conference of
  // 39 would need 291.
  bytes[2] = 39;
  WriteFileBytes(s.paths.doorUserFile, bytes);
  s.StartEditor();
  // Conference 39 would land at offset 16 + 251 + 39 = 306, the first byte of record 2, so it must
  // be refused; 38 is the last that fits. ESC then returns to the main screen, where L flips the
  // bulletins switch.
  s.TypeEach({"C", "A", "#39\r", "A", "#38\r", ESC, "L"});
  std::string after = s.UserFile();
  bytes[2] = 38;                              // repaired
  bytes[16 + 251 + 38] = 1;                   // the last byte of record 1's map
  bytes[16 + 53] = char(bytes[16 + 53] ^ 1);  // its bulletins switch
  EXPECT_EQ(after, bytes);
}

TEST(KxsysmStartUp, RunsOnWhatItCouldReadOfTheBoard) {
  struct Case {
    std::string what;
    std::function<void(Sysm&)> damage;
    std::string row11;  // the conference list of conferences 0, 1, 2 and 20
  };
  const std::string blank = std::string(12, ' ');
  const Case cases[] = {
      {"the board's files as written", [](Sysm&) {},
       "   (0) MAIN BOARD     (0) GENERAL        (0) PROGRAMMING    (0)"},
      {"no PCBOARD.DAT", [](Sysm& s) { fs::remove(s.paths.pcboardDat); },
       "   (0) " + blank + "   (0) " + blank + "   (0) " + blank + "   (0)"},
      {"no conference file", [](Sysm& s) { fs::remove(s.paths.conferenceFile); },
       "   (0) " + blank + "   (0) " + blank + "   (0) " + blank + "   (0)"},
      {"a record size below 548",
       [](Sysm& s) {
         // Writes 100 into the record size at the start of the conference file, so no record can
         // be read and all names stay blank.
         std::string bytes = ReadFileBytes(s.paths.conferenceFile);
         bytes[0] = 100;
         bytes[1] = 0;
         WriteFileBytes(s.paths.conferenceFile, bytes);
       },
       "   (0) " + blank + "   (0) " + blank + "   (0) " + blank + "   (0)"},
      {"a file shorter than its records",
       [](Sysm& s) { fs::resize_file(s.paths.conferenceFile, 2 + 548 * 2 + 300); },
       "   (0) MAIN BOARD     (0) GENERAL        (0) " + blank + "   (0)"},
      {"a record size of 0",
       [](Sysm& s) {
         std::string bytes = ReadFileBytes(s.paths.conferenceFile);
         bytes[0] = bytes[1] = 0;
         WriteFileBytes(s.paths.conferenceFile, bytes);
       },
       "   (0) " + blank + "   (0) " + blank + "   (0) " + blank + "   (0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorUser user = User("JOHN DOE", 1, 2, 3);
    user.plan.selected = {{0, 1}, {1, 1}, {2, 1}, {20, 1}};
    Sysm s(Board(), {user});
    // The damage is done before the start, as the names are expected to be missing from the first
    // listing on.
    c.damage(s);
    s.StartEditor();
    s.Type("C");
    EXPECT_EQ(s.model.Row(11), c.row11);
    // A conference the board does not name is added by number; a name
    // beyond the names read matches nothing.
    std::string before = s.UserFile();
    s.TypeEach({"A", "#30\r", "A", "CONF 30\r"});
    std::string after = s.UserFile();
    // Conference 30 is within the map's 0 to 39, so its number is enough. "CONF 30" finds no name,
    // which accounts for the single bell below.
    before[16 + 251 + 30] = 1;
    EXPECT_EQ(after, before);
    EXPECT_EQ(s.Bells(), 1);
    ExitStatus status = s.Quit();
    EXPECT_TRUE(status.ended && status.code == 0);
  }
}

TEST(KxsysmStartUp, TheNameLookupStaysInsideTheNamesRead) {
  // The board names conferences 0 to 2 and the map holds exactly those: a
  // name that matches none is looked up no further than conference 2; one
  // the map cannot hold (conference 3 of a longer board) matches nothing.
  DoorUser user = User("JOHN DOE", 1, 2, 3);
  user.plan.selected.clear();
  // The board has four conferences, but a highest conference of 2 gives a map of three bytes;
  // "CONF 3" is a real name with no byte to go to.
  Sysm s(Board(4), {user}, 2);
  s.StartEditor();
  std::string before = s.UserFile();
  // The first two names ring once each, two bells in all; the last matches conference 2 in small
  // letters and sets the map's final byte.
  s.TypeEach({"C", "A", "NOWHERE\r", "A", "CONF 3\r", "A", "programming\r"});
  before[16 + 251 + 2] = 1;
  EXPECT_EQ(s.UserFile(), before);
  EXPECT_EQ(s.Bells(), 2);
  EXPECT_EQ(s.model.Row(11), "   (0) PROGRAMMING");
}

TEST(KxsysmStartUp, ASearchOnADamagedTreeStopsWithItsMessage) {
  std::vector<DoorUser> users = SevenUsers();
  Sysm s(Board(), users);
  std::string bytes = s.UserFile();
  // Record 1's after-link points beyond the seven records.
  bytes[16 + 2] = 9;
  WriteFileBytes(s.paths.doorUserFile, bytes);
  s.StartEditor();
  s.TypeEach({"!", "ZED ZULU\r"});
  // The error is caught inside SearchUser, which shows the text on the prompt row and carries on
  // with the record that was there.
  EXPECT_NE(s.model.Row(22).find("KORVEX.USR is damaged"), std::string::npos) << s.Screen();
  s.Type("x");
  EXPECT_EQ(s.model.Row(22), "");
  EXPECT_EQ(s.model.Row(5).substr(0, 14), "User: JOHN DOE");
  // Neither the failed search nor the redraw after it may write, so the damaged link is still in
  // the file.
  EXPECT_EQ(s.UserFile(), bytes);
  ExitStatus status = s.Quit();
  EXPECT_TRUE(status.ended && status.code == 0);
}

// ---- Numbers typed at the prompts ----

TEST(KxsysmNumbers, DecimalValueReadsFromTheStartOfTheText) {
  struct Case {
    const char* text;
    std::optional<int16_t> value;
  };
  // Leading blanks and a minus sign are accepted and reading stops at the first character that is
  // no digit, so "12AB" gives 12. A text without a leading number gives 0, not an empty result;
  // that is kept for values outside -32768 to 32767, which StoreNumber answers with the bell.
  const Case cases[] = {{"350", 350},
                        {"  12", 12},
                        {"-5", -5},
                        {"12AB", 12},
                        {"AB12", 0},
                        {"", 0},
                        {"-", 0},
                        {"32767", 32767},
                        {"-32768", -32768},
                        {"32768", std::nullopt},
                        {"99999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(sysmgr::DecimalValue(c.text), c.value) << c.text;
}

}  // namespace

// Bulletins, the new-files list and the screens of a packet, on a board's
// own files; damaged board files that must not stop the download.
#include "door/packet/packet_extras.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "door/packet/packet_test_util.h"

namespace {

using namespace packet_test;
namespace fs = std::filesystem;

// Reads an expected output file from the source tree, through a path fixed at compile time, so the
// tests don't depend on the directory they are run from.
std::string Golden(const std::string& name) {
  return ReadFile(std::string(KORVEX_SOURCE_DIR) + "/door/packet/testdata/" + name);
}

// Sets a file's modification time to a local date and time.
void Touch(const std::string& path, int year, int month, int day, int hour, int minute) {
  // tm counts years from 1900 and months from 0, so 2026-02-02 goes in as 126 and 1.
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // Half a minute past, so the case at the very minute of the last call (12:00:30 against "12:00")
  // holds only when seconds are left out of the comparison.
  t.tm_sec = 30;
  // A negative value lets mktime work out whether daylight saving applies on that date.
  t.tm_isdst = -1;
  utimbuf times{mktime(&t), mktime(&t)};
  utime(path.c_str(), &times);
}

// One fixed-width path record: padded with NULs or cut at 30 bytes. "C:\PCB\BLT1" has 11
// characters and gets 19 NULs; a path of 30 or more fills the record and leaves no terminator.
std::string Record30(const std::string& path) {
  std::string r = path.substr(0, 30);
  r.resize(30, '\0');
  return r;
}

// A board on which the steps of a packet can be run singly. Tests change `plan`, call Write, add
// their board files through Pcb, and only then call Begin.
struct ExtrasFixture : PacketFixture {
  PacketBuild build;
  std::string Pcb(const std::string& name) const { return paths.root + "/PCB/" + name; }
  void Begin() {
    SetUp();
    build.include.Create(door().workDir.full + "INCLUDE.FLS");
    LoadConference(door().conference, door().lastRead, 0,
                   door().errorPolicy);  // as the build leaves it
  }
  std::vector<std::string> Listed() {
    // INCLUDE.FLS is closed first because added lines may still be waiting in memory; call this
    // after the last step that lists a file.
    build.include.Close();
    std::vector<std::string> names;
    for (const std::string& line : platform::SplitTextLines(ReadFile(Work("INCLUDE.FLS"))))
      names.push_back(fs::path(line).filename().string());
    // Bare names, since the directory differs from run to run.
    return names;
  }
};

TEST(AddBulletins, NewerThanTheLastCallAreCopiedWithoutColourCodes) {
  // The last two cases fail if two-digit years are compared as they stand: 99 is greater than 26,
  // yet 06-15-99 must come before 2026 and 02-02-26 after 1999.
  struct Case {
    const char* lastDate;
    const char* lastTime;
    int year, month, day, hour, minute;
    bool included;
  } cases[] = {
      {"01-01-93", "12:00", 1993, 1, 1, 12, 1, true},    // one minute after the last time
      {"01-01-93", "12:00", 1993, 1, 1, 12, 0, false},   // at that very minute
      {"06-15-99", "23:00", 2026, 2, 2, 1, 0, true},     // a later century
      {"02-02-26", "12:00", 1999, 12, 31, 23, 0, false}  // an earlier one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lastDate) + " " + c.lastTime);
    ExtrasFixture f;
    f.plan.doorUser.lastDate = c.lastDate;
    f.plan.doorUser.lastTime = c.lastTime;
    f.plan.conferences[0].record.bulletinList = "C:\\PCB\\BLT.LST";
    f.Write();
    // 95 bytes: three records, the third without NUL and its file missing.
    WriteFile(f.Pcb("BLT.LST"),
              Record30("C:\\PCB\\BLT1") + Record30("") + std::string(30, 'Z') + "extra");
    WriteFile(f.Pcb("BLT1"), "@X0FNews@X07\r\nline2\r\n");
    Touch(f.Pcb("BLT1"), c.year, c.month, c.day, c.hour, c.minute);
    f.Begin();
    int counted = 0;
    ASSERT_EQ(f.harness->RunUntilExit([&] { counted = AddBulletins(f.door(), f.build); }), -1);
    std::string caller = f.Caller();
    if (c.included) {
      // One bulletin from 95 bytes: the empty second record, the third with its missing file and
      // the 5 left-over bytes add nothing to the count.
      EXPECT_EQ(counted, 1);
      EXPECT_EQ(ReadFile(f.Work("BLT-0.1")), Golden("BLT-0.1"));
      EXPECT_EQ(f.Listed(), (std::vector<std::string>{"BLT-0.1"}));
      EXPECT_NE(caller.find("     Found:  1,"), std::string::npos) << caller;
    } else {
      EXPECT_EQ(counted, 0);
      EXPECT_NE(caller.find("     Found: None."), std::string::npos) << caller;
    }
  }
}

TEST(AddNewFilesList, EntriesFromTheLastDoorDayOnWithTheirContinuationLines) {
  ExtrasFixture f;
  // The cut-off day itself counts as new, unlike the minute for bulletins. Dates must be compared
  // year first: as plain text "12-31-92" would sort after "01-01-93" and let OLD.ZIP in.
  f.plan.doorUser.lastDate = "01-01-93";
  f.plan.conferences[0].record.uploadDir = "C:\\PCB\\UPLOAD.DIR";
  f.Write();
  WriteFile(f.Pcb("UPLOAD.DIR"),
            "Files uploaded here\r\n"
            "short\r\n"
            "OLD.ZIP          999   12-31-92  Before the cut-off\r\n"
            "                               | not listed either\r\n"
            "FILE1.ZIP      12345   01-01-93  On the last door day\r\n"
            "                               | its second line\r\n"
            "LAST.ZIP         100   02-02-26  The listing's last line");
  f.Begin();
  int entries = 0;
  ASSERT_EQ(f.harness->RunUntilExit([&] { entries = AddNewFilesList(f.door(), f.build); }), -1);
  // FILE1.ZIP and LAST.ZIP; the continuation line goes into the list without being counted.
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(ReadFile(f.Work("NEWFILES.DAT")), Golden("NEWFILES.DAT"));
  EXPECT_EQ(f.Listed(), (std::vector<std::string>{"NEWFILES.DAT"}));
}

TEST(AddNewFilesList, DirectoryListsAndValuesThatNameNoDirectory) {
  struct Case {
    const char* files;
    std::string dirList;
    int entries;
  } cases[] = {
      // A record with its title, then 50 stray bytes of a damaged list.
      {"ALL",
       Record30("C:\\PCB\\DIR1") + std::string(30, '\0') + "UPLOADS" + std::string(29, '\0') +
           std::string(50, 'x'),
       1},
      {"SOMETHING", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    ExtrasFixture f;
    f.plan.doorConfig.push_back(std::string("FILES=") + c.files);
    f.plan.conferences[0].record.dirList = "C:\\PCB\\DIR.LST";
    f.Write();
    WriteFile(f.Pcb("DIR.LST"), c.dirList);
    WriteFile(f.Pcb("DIR1"), "NEW.ZIP          100   02-02-26  New\r\n");
    f.Begin();
    // Starts at -1, so that an expected 0 has to come from the call.
    int entries = -1;
    ASSERT_EQ(f.harness->RunUntilExit([&] { entries = AddNewFilesList(f.door(), f.build); }), -1);
    EXPECT_EQ(entries, c.entries);
    std::string list = ReadFile(f.Work("NEWFILES.DAT"));
    if (c.entries > 0) {
      // The title is read from offset 60 of the 96-byte record (30 + 30 + 36); the 50 stray bytes
      // are too few for another.
      EXPECT_NE(list.find("\r\n\r\nDirectory Scan of UPLOADS\r\nNEW.ZIP"), std::string::npos);
      EXPECT_EQ(f.Listed(), (std::vector<std::string>{"NEWFILES.DAT"}));
    } else {
      EXPECT_EQ(platform::SplitTextLines(list).size(), 10u);  // the headings alone
      // NEWFILES.DAT is written even without entries, but then stays out of the packet's list.
      EXPECT_TRUE(f.Listed().empty());
    }
  }
}

TEST(AddScreenFiles, WelcomeAndGoodbyeCopiedNewsPackedFromItsPlace) {
  ExtrasFixture f;
  // OPT_NEWS is left out here on purpose of the last check: the flag found set at the end can't
  // come from the caller's stored options.
  f.plan.doorUser.optionFlags = userfile::OPT_WELCOME | userfile::OPT_GOODBYE;
  f.plan.doorConfig.push_back("NEWS=ON");
  f.plan.conferences[0].record.newsFile = "C:\\PCB\\NEWS";
  f.plan.welcomeLines = {"@X0EHello" + std::string(5000, 'w')};  // a very long line
  f.plan.goodbyeLines = {"Bye"};
  f.Write();
  WriteFile(f.Pcb("NEWS"), "news\r\n");
  f.Begin();
  ASSERT_EQ(f.harness->RunUntilExit([&] { AddScreenFiles(f.door(), f.build); }), -1);
  // The four characters of "@X0E" are gone, and the 5005 that remain are still one line, neither
  // cut nor wrapped.
  EXPECT_EQ(ReadFile(f.Work("WELCOME")), "Hello" + std::string(5000, 'w') + "\r\n");
  EXPECT_EQ(ReadFile(f.Work("GOODBYE")), "Bye\r\n");
  EXPECT_EQ(f.Listed(), (std::vector<std::string>{"WELCOME", "GOODBYE", "NEWS"}));
  EXPECT_TRUE(f.door().user.settings.optionFlags & userfile::OPT_NEWS);
}

TEST(WriteControlFile, NoAvailableConferenceGivesMinusOne) {
  ExtrasFixture f;
  // Both ways into a conference are closed: no registrations here, no public conferences below.
  f.plan.caller.registered = {};
  for (auto& c : f.plan.conferences) c.record.isPublic = false;
  f.Write();
  f.Begin();
  ASSERT_EQ(f.harness->RunUntilExit([&] { WriteControlFile(f.door()); }), -1);
  std::vector<std::string> lines = platform::SplitTextLines(ReadFile(f.Work("CONTROL.DAT")));
  // Stops the test before the indexes below could run past a short file.
  ASSERT_GT(lines.size(), 12u);
  // The eleventh line holds the number of conferences less one, so none gives 0 - 1 = -1.
  EXPECT_EQ(lines[10], "-1");
  EXPECT_EQ(lines[11], "WELCOME");  // E1 follows at once
}

}  // namespace

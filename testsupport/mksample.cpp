// mksample DIR: writes the sample board under DIR, which stands for drive C:
// (run the door with KORVEX_DRIVE_C=DIR). The door's home directory is
// DIR/KORVEX with the sample's configuration, catalogue, screens and
// protocol files; the board's files are under DIR/PCB.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/program_options.h"
#include "testsupport/board_writer.h"

using namespace testsupport;

namespace {

// Fills only the fields a plain message needs; reference, status and echo keep their defaults, and
// SampleBoard sets them afterwards on the few messages that differ.
MessagePlan Message(int32_t number, const char* date, const char* time, const char* to,
                    const char* from, const char* subject, std::string text) {
  MessagePlan m;
  m.number = number;
  m.date = date;
  m.time = time;
  m.toName = to;
  m.fromName = from;
  m.subject = subject;
  m.text = std::move(text);
  return m;
}

// Builds the plan in memory and writes nothing, so main can still change fields of the result
// before handing it to WriteBoard. The order of the push_back calls matters: the door user's
// selected list names conferences by number, from 0 for the main board.
BoardPlan SampleBoard() {
  BoardPlan plan;
  plan.sampleConfig = true;
  plan.sampleDoorFiles = true;

  plan.caller.name = "SYSOP";
  plan.caller.firstName = "SYSOP";
  plan.caller.city = "SPRINGFIELD, IL";
  plan.caller.securityLevel = 110;
  plan.caller.pageLength = 23;
  plan.caller.userRecordNumber = 1;
  plan.caller.lastDateOn = DayNumberOf(2024, 1, 2);
  plan.caller.registered = {0, 1, 2, 3, 4};
  plan.call.connectSpeed = "Local";
  // comPort holds a character, not a number: '0' here for a local session, '1' when main applies
  // --remote.
  plan.call.comPort = '0';
  plan.call.minutesRemaining = 120;
  plan.call.logonMinute = 600;
  plan.areaCount = 10;

  // The sysop already has door settings: conferences 0 to 2, Zmodem.
  plan.doorUser.present = true;
  plan.doorUser.protocolLetter = 'Z';
  // The listing in WriteBoardExtras depends on this date: its entries of 01-05-24 and 01-06-24
  // come after it, the one of 12-01-23 before.
  plan.doorUser.lastDate = "01-01-24";
  plan.doorUser.lastTime = "08:00";
  plan.doorUser.selected = {{0, 1}, {1, 1}, {2, 1}};
  // Bulletins, new files, the board's screens and own messages in the packet.
  plan.doorUser.optionFlags = 1 + 2 + 4 + 8 + 64 + 128;
  plan.doorUser.optionFlags2 = 1;  // index files

  plan.pcboardDat.sysopName = "SYSOP";
  plan.pcboardDat.boardName = "KORVEX SAMPLE BOARD";

  // Message texts use the board's line separator (227) between lines.
  const char* sep = "\xE3";
  // Each line gets the separator, the last one too, so a text of two lines holds two separators.
  // An empty string adds a separator alone, which makes a blank line.
  auto text = [sep](std::initializer_list<const char*> lines) {
    std::string t;
    for (const char* line : lines) t += std::string(line) + sep;
    return t;
  };

  BoardConference main;
  main.record.name = "MAIN BOARD";
  // WriteBoardExtras writes this list and the upload listing under dir/PCB, so the paths here and
  // the file names there must change together.
  main.record.bulletinList = "C:\\PCB\\BLT.LST";
  main.record.uploadDir = "C:\\PCB\\UPLOAD.DIR";
  main.messages = {
      Message(1, "01-02-24", "09:15", "ALL", "SYSOP", "Welcome to the board",
              text({"Welcome, everyone.", "", "Offline mail is open: type D at the door's",
                    "prompt for a packet, U to send your replies."})),
      Message(2, "01-03-24", "18:40", "SYSOP", "MARY SMITH", "Packet size",
              text({"Is there a limit on packet size?", "Mary"})),
      Message(3, "01-03-24", "21:02", "MARY SMITH", "SYSOP", "Re: Packet size",
              text({"Set it with O at the door's prompt, then M.", "", "Sysop"})),
      Message(4, "01-05-24", "07:55", "ALL", "BOB JONES", "New reader",
              text({"Which offline reader do you all use?"})),
  };
  // The index counts from 0 while reference holds a message number: messages[2] is message 3, the
  // reply to message 2.
  main.messages[2].reference = 2;
  plan.conferences.push_back(main);

  BoardConference general;
  general.record.name = "GENERAL";
  general.messages = {
      Message(1, "01-04-24", "12:00", "ALL", "BOB JONES", "Hello",
              text({"First post in general chat."})),
      Message(2, "01-04-24", "12:30", "BOB JONES", "MARY SMITH", "Re: Hello", text({"Hi Bob!"})),
      Message(3, "01-06-24", "20:10", "SYSOP", "BOB JONES", "Private note",
              text({"Thanks for setting this up."})),
  };
  general.messages[1].reference = 1;
  general.messages[2].status = '*';  // private, to the sysop
  plan.conferences.push_back(general);

  BoardConference programming;
  programming.record.name = "PROGRAMMING";
  programming.record.echoMail = true;
  // The numbers start at 10 and skip 12, so this base neither begins at 1 nor runs without a gap.
  programming.lowMessage = 10;
  programming.messages = {
      Message(10, "12-28-23", "10:00", "ALL", "ALICE WONG", "Byte order",
              text({"Little-endian all the way down."})),
      Message(11, "12-29-23", "11:11", "ALICE WONG", "BOB JONES", "Re: Byte order",
              text({"Unless you read network packets."})),
      Message(13, "01-02-24", "16:45", "ALL", "MARY SMITH", "Floating point",
              text({"Who remembers the old Microsoft binary format?"})),
  };
  programming.messages[1].reference = 10;
  programming.messages[1].echo = true;
  plan.conferences.push_back(programming);

  BoardConference sysops;
  sysops.record.name = "SYSOPS ONLY";
  sysops.record.isPublic = false;
  // Below the caller's securityLevel of 110. The conference gets no messages, and the door user's
  // selected list ends at 2, so it is not selected there.
  sysops.record.requiredSecurity = 100;
  plan.conferences.push_back(sysops);

  plan.welcomeLines = {"@X0B Welcome to the Korvex sample board!@X07", "",
                       "This screen is the board's welcome file."};
  plan.goodbyeLines = {"@X0E Thanks for trying the Korvex sample board.@X07", "Come back soon."};
  return plan;
}

// A bulletin (new since the sysop's last call) and the upload directory's
// file listing, whose entries after 01-01-24 are new files.
void WriteBoardExtras(const std::string& dir) {
  // The list is one record of 30 bytes. The path has 11 characters and replaces as many zero
  // bytes, so the length stays 30 and 19 zero bytes pad the rest; a path of another length needs
  // the 11 changed with it.
  std::string list(30, '\0');
  list.replace(0, 11, "C:\\PCB\\BLT1");
  WriteFileBytes(dir + "/PCB/BLT.LST", list);
  WriteTextLines(dir + "/PCB/BLT1",
                 {"@X0E Board news@X07", "", "Offline mail is here: D at the door's prompt packs",
                  "your new messages into a QWK packet."});
  WriteTextLines(
      dir + "/PCB/UPLOAD.DIR",
      {"Files uploaded to the sample board", "", "OLDTOOL.ZIP    10240   12-01-23  An older upload",
       "QWKREAD.ZIP    81920   01-05-24  An offline mail reader",
       "                               | for DOS and Linux",
       "KORVEXDOC.TXT   4096   01-06-24  The door's notes for callers"});
}

// The files of a board that writing the sample would replace, as they are
// named under `dir` (found without regard to case, as the door finds them).
std::vector<std::string> BoardFilesIn(const std::string& dir) {
  static const char* const BOARD_FILES[] = {
      "PCB/PCBOARD.DAT",   "PCB/PCBOARD.SYS",   "PCB/USERS.SYS",
      "PCB/CNAMES.@@@",    "PCB/CALLER",        "KORVEX/KORVEX.CFG",
      "KORVEX/KORVEX.USR", "KORVEX/KORVEX.MSG", "KORVEX/PROTOCOL.KX"};
  std::vector<std::string> found;
  for (const char* name : BOARD_FILES) {
    std::string host = platform::HostPath(dir + "/" + name);
    std::error_code ignored;
    // With an error_code, a path that cannot be examined counts as not existing instead of
    // throwing.
    if (std::filesystem::exists(host, ignored)) found.push_back(host);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramInfo info = {
      "mksample",
      "mksample [--remote] [--force] DIR\n"
      "Writes the sample board under DIR, which stands for drive C: (run the door\n"
      "in DIR/KORVEX with KORVEX_DRIVE_C=DIR). A DIR that already holds a board\n"
      "is refused: the board's files are listed and nothing is written.\n"
      "  --remote   PCBOARD.SYS describes a caller on COM1 at 38400 bps, not a\n"
      "             session at the board's console\n"
      "  --force    replaces the files of a board already in DIR\n"};
  // --remote and --force are this program's own options; the others are
  // answered in common.
  bool remote = platform::TakeProgramOption(argc, argv, "--remote");
  bool force = platform::TakeProgramOption(argc, argv, "--force");
  // Both options have to be taken out of argv first, as the check below expects DIR alone to be
  // left. A negative result lets the program go on; any other value is its exit code.
  if (int answered = platform::AnswerProgramOptions(argc, argv, info); answered >= 0)
    return answered;
  if (argc != 2) {
    std::fprintf(stderr, "usage: mksample DIR (or mksample --help)\n");
    return 2;
  }
  try {
    // The path is made absolute because it is printed as the KORVEX_DRIVE_C value, which has to
    // hold from any directory. From /tmp, the argument x/../kx/ becomes /tmp/kx/ here, and the
    // loop below drops the closing slash but leaves a bare / alone.
    std::string dir = std::filesystem::absolute(argv[1]).lexically_normal().string();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // The check comes before the first write, so a refusal leaves DIR as it was. With --force the
    // list is still built but does not stop the run.
    if (std::vector<std::string> existing = BoardFilesIn(dir); !existing.empty() && !force) {
      std::fprintf(stderr, "mksample: %s already holds a board; the sample would replace:\n",
                   dir.c_str());
      for (const std::string& file : existing) std::fprintf(stderr, "  %s\n", file.c_str());
      std::fprintf(stderr,
                   "Nothing was written. Give another directory, or --force to replace "
                   "these files.\n");
      return 1;
    }
    BoardPlan plan = SampleBoard();
    if (remote) {
      plan.call.connectSpeed = "38400";
      plan.call.comPort = '1';
    }
    BoardPaths paths = WriteBoard(dir, plan);
    std::filesystem::create_directories(dir + "/QWK");  // LOCALQWK and LOCALREP
    WriteBoardExtras(dir);
    std::printf("Sample board written to %s\n", dir.c_str());
    std::printf("  door home: %s\n  run it with KORVEX_DRIVE_C=%s\n", paths.doorDir.c_str(),
                dir.c_str());
  } catch (const std::exception& e) {
    // Exceptions from the writers or std::filesystem end here with exit code 1, the same as a
    // refusal; 2 is kept for wrong usage. Files written before the failure stay.
    std::fprintf(stderr, "mksample: %s\n", e.what());
    return 1;
  }
  return 0;
}

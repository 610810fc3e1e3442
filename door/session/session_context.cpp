// PCBOARD.SYS and USERS.SYS, the speed class and the session set-up.
#include "door/session/session_context.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/startup.h"
#include "door/terminal/serial_port.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/program_options.h"
#include "platform/serial.h"

int SpeedClassOf(int connectSpeed) {
  if (connectSpeed < 1200) return SPEED_300;
  if (connectSpeed == 1200) return SPEED_1200;
  if (connectSpeed == 2400) return SPEED_2400;
  if (connectSpeed > 9599) return SPEED_9600;
  return SPEED_2400;
}

namespace {

platform::Sharing ReadSharing(const Door& door) {
  return door.config.multinode ? platform::Sharing::DenyNone : platform::Sharing::Compatible;
}

// Minute of the day from the clock's "HH:MM:SS".
int16_t CurrentMinute(Door& door) {
  std::string time = door.clock->Time();
  if (time.size() < 5) return 0;
  return int16_t(std::atoi(time.substr(0, 2).c_str()) * 60 + std::atoi(time.substr(3, 2).c_str()));
}

}  // namespace

void LoadCallerSession(Door& door, const std::string& path) {
  if (door.session.commandLineLocal) {
    FillLocalPcboardSys(door.session, CurrentMinute(door));
    return;
  }
  FatalPolicy policy(door, FATAL_GETSYSINFO, false);
  ReadPcboardSys(door.session, path, DataAccessOf(door, policy));
}

void ReadUsersSys(Door& door) {
  ReadUsersSys(door.session, door.lastRead);
}

void WriteUsersSys(Door& door) {
  WriteUsersSys(door.session, door.lastRead);
}

void SaveLastReadTable(Door& door) {
  SaveLastReadTable(door.session, door.lastRead);
}

void ReloadLastReadTable(Door& door) {
  ReloadLastReadTable(door.session, door.lastRead);
}

// Entry 142 with "1.15" (or else "#.##") made the running version, centred
// on an 80-column line; a longer banner is printed without indentation.
std::string VersionBanner(const std::string& entry) {
  std::string banner = entry;
  while (!banner.empty() && banner.back() == ' ') banner.pop_back();
  size_t at = banner.find("1.15");
  if (at == std::string::npos) at = banner.find("#.##");
  if (at != std::string::npos) banner.replace(at, 4, platform::PROGRAM_VERSION);
  size_t indent = banner.size() < 80 ? (80 - banner.size()) / 2 : 0;
  return std::string(indent, ' ') + banner;
}

namespace {

// USERS.SYS missing or empty: end before anything is written to the board.
[[noreturn]] void UsersSysMissing(Door& door, const std::string& detail) {
  Print(door, "\r\nUSERS.SYS not found!  Aborting Door");
  CloseDoorFiles(door);
  if (door.session.remoteSession) ClosePort(door.terminal);
  ReturnHome(door);
  if (door.session.ansiGraphics) Print(door, ColourRestoreSequence(door.board) + ";");
  door.terminal.console.GotoRowCol(24, 1);
  throw DoorExit{1, detail};
}

void OpenUsersSys(Door& door) {
  std::string path = door.config.pcb + "users.sys";
  try {
    // Other nodes of the board use it in either mode: a refused open is
    // retried under the door's rule.
    door.session.usersSys = platform::OpenWithRetry(door.errorPolicy, path,
                                                    platform::Access::ReadWrite, ReadSharing(door),
                                                    /*shared=*/true);
  } catch (const platform::DosError& error) {
    if (error.number == platform::ERR_FILE_NOT_FOUND)
      UsersSysMissing(door, "USERS.SYS not found: " + SysopPath(door, path));
    throw;
  }
  if (door.session.usersSys.Size() == 0)
    UsersSysMissing(door, "USERS.SYS is empty: " + SysopPath(door, path));
}

}  // namespace

namespace {

int CallersComPort(const SessionContext& session) {
  return (session.comPort >= '0' && session.comPort <= '9') ? session.comPort - '0' : 0;
}

int CallersHandshake(const SessionContext& session) {
  return session.errorCorrected == "-1" ? 2 : 1;
}

// A door already runs on this node (its work directory is locked): the
// caller hears that the node is busy, and this door ends before it touches
// the work directory, the door files or the caller log of that session.
[[noreturn]] void NodeInUse(Door& door) {
  SessionContext& session = door.session;
  if (!session.localSession) {
    try {
      OpenPort(door.terminal, CallersComPort(session), CallersHandshake(session));
      session.remoteSession = door.terminal.port.IsOpen();
    } catch (const platform::DosError&) {
      // The sysop's line below says what happened; the caller cannot hear it.
    }
  }
  Print(door, "\r\n@X0CThis node is busy with another caller. Please call again later.\r\n");
  ClosePort(door.terminal);
  const std::string& work = door.workDir.full;
  throw DoorExit{1, "node " + std::to_string(session.nodeNumber) +
                        ": another door runs in the work directory " +
                        SysopPath(door, work.size() > 1 ? work.substr(0, work.size() - 1) : work) +
                        "; this one ended without touching that session"};
}

// The board's files say the call is local, yet a host gave the door a
// caller's connection (a passed descriptor, a pseudo-terminal or a socket;
// a modem's device is there for local calls too): the door opens no port,
// so the caller would see nothing.
void NoteLineOfLocalCall(Door& door) {
  if (door.session.commandLineLocal) return;
  std::string line;
  for (int n = 1; n <= 9 && line.empty(); ++n) {
    std::string name = "KORVEX_COM" + std::to_string(n);
    const char* value = std::getenv(name.c_str());
    if (value && *value && platform::IsHostedConnection(value)) line = name + "=" + value;
  }
  struct stat st {};
  if (line.empty() && fstat(0, &st) == 0 && S_ISSOCK(st.st_mode))
    line = "standard input, a socket,";
  if (line.empty()) return;
  NoteForSysop(door, SysopPath(door, door.config.pcb + "PCBOARD.SYS") +
                         " says the call is local (connect speed \"Local\" at offset 18), but " +
                         line +
                         " names a caller's line: no port is opened and a caller sees "
                         "nothing of this session");
}

// PCBOARD.DAT and PCBOARD.SYS, the speed class and its limits, and the work
// directory.
void ReadBoardFiles(Door& door) {
  SessionContext& session = door.session;
  const MessageCatalogue& catalogue = door.catalogue;
  Print(door, catalogue.Entry(TXT_READING_BOARD_CONFIG));
  ReadBoardConfig(door);
  Print(door, catalogue.Entry(TXT_READING_DOOR_FILE));
  LoadCallerSession(door, door.config.pcb + "PCBOARD.SYS");
  AppendNodeToCallerLog(door.board, DataAccessOf(door), door.session.nodeNumber);
  Print(door, catalogue.Entry(TXT_SETTING_UP));

  int speedClass = SPEED_9600;
  if (session.connectSpeedField == "Local" || session.localSession) {
    session.localSession = true;
    NoteLineOfLocalCall(door);
    // No caller is on line: SIGTERM ends the door as it always may at the
    // console; SIGHUP still takes the carrier-loss path.
    platform::DeferHangUpSignals(true, false);
    session.connectSpeed = 0;
  } else {
    session.connectSpeed = int32_t(std::lround(NumericValue(session.connectSpeedField)));
    speedClass = SpeedClassOf(session.connectSpeed);
  }
  session.speedClass = speedClass;
  const SpeedLimits& limits = door.config.speedLimits[size_t(speedClass)];
  session.perConferenceLimit = limits.perConferenceLimit;
  session.perPacketLimit = limits.perPacketLimit;

  door.workDir = ComputeWorkDirForms(door.config.work);
  if (!TakeNodeLock(door)) NodeInUse(door);
  PrepareWorkDir(door);
}

// The caller's line (none in a local session), the conference file, the
// session's time base and the local screen. A lost carrier only raises the
// port's flag from here on; the safe points of the input operations act on
// it.
void OpenCallersLine(Door& door) {
  SessionContext& session = door.session;
  session.remoteSession = !session.localSession;
  if (session.remoteSession && CallersComPort(session) == 0)
    NoteForSysop(door, SysopPath(door, door.config.pcb + "PCBOARD.SYS") +
                           " describes a remote call but names no COM port (offset 125 holds \"" +
                           std::string(1, session.comPort >= 32 ? session.comPort : '?') +
                           "\"): no port is opened and the caller sees nothing");
  OpenPort(door.terminal, session.localSession ? 0 : CallersComPort(session),
           CallersHandshake(session));

  OpenConferenceFile(door);

  double now = door.clock->SecondsSinceMidnight();
  session.doorStartTime = int32_t(std::lround(now));
  session.doorStartMinute = int16_t(int32_t(now) / 60);

  door.terminal.console.Clear();
  const char* typedAhead = std::getenv("PCBDOOR");
  std::string stack = typedAhead ? typedAhead : "";
  std::replace(stack.begin(), stack.end(), ';', ' ');
  door.terminal.commandStack = stack;
  door.terminal.lineCounter = 0;
  door.terminal.console.GotoRowCol(1, 1);

  // F10 starts the sysop chat at the next safe point.
  door.terminal.console.trapF10 = true;
  door.terminal.f10Enabled = true;
}

void ShowOpeningScreen(Door& door) {
  const MessageCatalogue& catalogue = door.catalogue;
  Print(door, "\r\n\r\n\r\n\r\n\r\n");
  Print(door, catalogue.Entry(TXT_OPENING_TITLE) + "\r\n" + catalogue.Entry(TXT_OPENING_SUBTITLE) +
                  "\r\n" + catalogue.Entry(TXT_OPENING_RULE) + "\r\n\r\n" +
                  catalogue.Entry(TXT_OPENING_WELCOME));
  Print(door, VersionBanner(catalogue.Entry(TXT_VERSION_BANNER)));
  Print(door, "\r\n" + catalogue.Entry(TXT_LOADING_SETTINGS));
}

// USERS.SYS (held open for the run and marked as updated at once), the
// caller's name on the status line, the caller's door settings, readable
// conferences and protocol.
void LoadCallersRecords(Door& door) {
  SessionContext& session = door.session;
  OpenUsersSys(door);
  ReadUsersSys(door);
  Print(door, ".;");
  session.usersHeader.updatedFlag = 1;
  WriteUsersSys(door);
  Print(door, ".;");

  std::string name = FieldText(session.usersRecord.name);
  name.resize(25, ' ');
  session.callerName = name;
  door.terminal.statusLine1.replace(0, 31, "User: " + name);
  ShowStatusLine(door.terminal);
  ReturnHome(door);
  Print(door, ".;");

  LoadUserSettings(door);
  if (door.user.maxConference > int(session.areaCount))
    door.user.maxConference = int16_t(session.areaCount);
  Print(door, ".;");

  BuildConferenceTable(door);

  // The last door date as YYMMDD.
  std::string lastDate = door.user.settings.lastDate;
  lastDate.resize(8, ' ');
  session.lastOnYymmdd = lastDate.substr(6, 2) + lastDate.substr(0, 2) + lastDate.substr(3, 2);

  LookUpProtocolName(door);
  Print(door, ".\r\n\r\n");
}

}  // namespace

void PrepareSession(Door& door) {
  ReadBoardFiles(door);
  OpenCallersLine(door);
  ShowOpeningScreen(door);
  LoadCallersRecords(door);
  if (!door.config.intro.empty()) ShowTextFile(door, door.config.intro);
  if (!door.config.intro2.empty()) ShowTextFile(door, door.config.intro2);
  Print(door, door.catalogue.Entry(TXT_PROMPT_HINT));
}

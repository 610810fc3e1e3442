// PCBOARD.SYS and USERS.SYS, the speed class and the session set-up.
#include "door/session/session_context.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "door/bbsdata/board_config.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/main_loop.h"
#include "door/terminal/output.h"
#include "door/terminal/serial_port.h"
#include "door/terminal/text_display.h"
#include "platform/bytes.h"
#include "platform/errors.h"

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

// The values a command-line local session uses instead of PCBOARD.SYS.
void FillLocalPcbSys(Door& door) {
  auto& sys = door.session.pcbSys;
  sys.fill(0);
  platform::PutField(&sys[PCBSYS_FULL_NAME], 25, "SYSOP");
  sys[PCBSYS_GRAPHICS] = 'Y';
  platform::PutField(&sys[PCBSYS_FIRST_NAME], 15, "SYSOP");
  platform::PutField(&sys[PCBSYS_CONNECT_SPEED], 5, "Local");
  platform::PutS16(&sys[PCBSYS_USER_RECORD], 1);
  platform::PutS16(&sys[PCBSYS_MINUTES_REMAINING], 100);
  platform::PutS16(&sys[PCBSYS_LOGON_MINUTE], CurrentMinute(door));
}

}  // namespace

// PCBOARD.SYS, 144 bytes from offset 0 (fields used):
//   9 errorCorrected (2)   11 graphics "Y"   18 connect speed (5)
//   23 userRecordNumber s16   25 firstName (15)   52 logonMinute s16
//   54 time used s16   61 time allowed s16   63 download allowance s16
//   65 current conference byte   84 full name (25)
//   109 minutesRemaining s16   111 nodeNumber byte   125 comPort digit
// A file shorter than 144 bytes reads as zeros beyond its end.
void ReadPcbSys(Door& door, const std::string& path) {
  SessionContext& session = door.session;
  if (session.commandLineLocal) {
    FillLocalPcbSys(door);
  } else {
    RunWithRetry(
        door,
        [&] {
          session.pcbSys.fill(0);
          platform::DosFile file = OpenShared(door, path, platform::Access::Read, ReadSharing(door),
                                              false, FATAL_GETSYSINFO, false);
          file.ReadAt(0, session.pcbSys.data(), session.pcbSys.size());
        },
        FATAL_GETSYSINFO, false);
  }
  const uint8_t* sys = session.pcbSys.data();
  session.errorCorrected = platform::GetField(sys + PCBSYS_ERROR_CORRECTED, 2);
  session.connectSpeedField = platform::GetField(sys + PCBSYS_CONNECT_SPEED, 5);
  session.userRecordNumber = platform::GetS16(sys + PCBSYS_USER_RECORD);
  // Blank-padded as the board writes it; the zeros of a short file read as
  // an empty name, not as NUL bytes shown to the caller.
  session.firstName = platform::GetCString(sys + PCBSYS_FIRST_NAME, 15);
  session.firstName.resize(15, ' ');
  session.logonMinute = platform::GetS16(sys + PCBSYS_LOGON_MINUTE);
  session.minutesRemaining = platform::GetS16(sys + PCBSYS_MINUTES_REMAINING);
  session.nodeNumber = sys[PCBSYS_NODE_NUMBER];
  session.comPort = char(sys[PCBSYS_COM_PORT]);
  if (sys[PCBSYS_GRAPHICS] == 'Y') session.ansiGraphics = true;
}

// USERS.SYS (little-endian):
//   0    40 bytes  header: 8 areaCount u16, 39 updatedFlag byte
//   40   218 bytes record (offsets USERSREC_*)
//   258  4 x areaCount  LastReadTable, signed 32-bit each
//   258 + 4 x areaCount  four bit fields of areaCount bytes: registered,
//        locked out, a third (unused), confBits4
// A file shorter than areaCount implies reads as zeros beyond its end.
void ReadUsersSys(Door& door) {
  SessionContext& session = door.session;
  platform::DosFile& file = session.usersSys;
  session.usersHeader.fill(0);
  session.usersRecord.fill(0);
  file.ReadAt(0, session.usersHeader.data(), session.usersHeader.size());
  file.ReadAt(USERSSYS_HEADER_LENGTH, session.usersRecord.data(), session.usersRecord.size());
  session.areaCount = platform::GetU16(&session.usersHeader[USERSHDR_AREA_COUNT]);
  ReloadLastReadTable(door);

  size_t count = session.areaCount;
  std::vector<uint8_t> fields(4 * count, 0);
  file.ReadAt(USERSSYS_LASTREAD_OFFSET + 4 * int64_t(count), fields.data(), fields.size());
  session.registeredConfs.assign(fields.begin(), fields.begin() + count);
  session.lockedOutConfs.assign(fields.begin() + count, fields.begin() + 2 * count);
  session.thirdConfs.assign(fields.begin() + 2 * count, fields.begin() + 3 * count);
  session.confBits4.assign(fields.begin() + 3 * count, fields.end());
}

void WriteUsersSys(Door& door) {
  SessionContext& session = door.session;
  session.usersSys.WriteAt(0, session.usersHeader.data(), session.usersHeader.size());
  session.usersSys.WriteAt(USERSSYS_HEADER_LENGTH, session.usersRecord.data(),
                           session.usersRecord.size());
  SaveLastReadTable(door);
}

void SaveLastReadTable(Door& door) {
  SessionContext& session = door.session;
  size_t inTable = std::min<size_t>(session.areaCount, door.lastRead.size());
  std::vector<uint8_t> bytes(4 * inTable);
  for (size_t i = 0; i < inTable; ++i) platform::PutS32(&bytes[4 * i], door.lastRead[i]);
  bytes.insert(bytes.end(), session.lastReadExtra.begin(), session.lastReadExtra.end());
  session.usersSys.WriteAt(USERSSYS_LASTREAD_OFFSET, bytes.data(), bytes.size());
}

void ReloadLastReadTable(Door& door) {
  SessionContext& session = door.session;
  size_t count = session.areaCount;
  std::vector<uint8_t> bytes(4 * count, 0);
  session.usersSys.ReadAt(USERSSYS_LASTREAD_OFFSET, bytes.data(), bytes.size());
  size_t inTable = std::min(count, door.lastRead.size());
  door.lastRead.fill(0);
  for (size_t i = 0; i < inTable; ++i) door.lastRead[i] = platform::GetS32(&bytes[4 * i]);
  session.lastReadExtra.assign(bytes.begin() + 4 * inTable, bytes.end());
}

// Entry 142 with "1.15" (or else "#.##") made the running version, centred
// on an 80-column line; a longer banner is printed without indentation.
std::string VersionBanner(const std::string& entry) {
  std::string banner = entry;
  while (!banner.empty() && banner.back() == ' ') banner.pop_back();
  size_t at = banner.find("1.15");
  if (at == std::string::npos) at = banner.find("#.##");
  if (at != std::string::npos) banner.replace(at, 4, "1.16");
  size_t indent = banner.size() < 80 ? (80 - banner.size()) / 2 : 0;
  return std::string(indent, ' ') + banner;
}

namespace {

// USERS.SYS missing or empty: end before anything is written to the board.
[[noreturn]] void UsersSysMissing(Door& door) {
  Print(door, "\r\nUSERS.SYS not found!  Aborting Door");
  CloseDoorFiles(door);
  if (door.session.remoteSession) ClosePort(door);
  ReturnHome(door);
  if (door.session.ansiGraphics) Print(door, ColourRestoreSequence(door) + ";");
  door.terminal.console.GotoRowCol(24, 1);
  throw DoorExit{1};
}

void OpenUsersSys(Door& door) {
  std::string path = door.config.pcb + "users.sys";
  try {
    door.session.usersSys = OpenShared(door, path, platform::Access::ReadWrite, ReadSharing(door));
  } catch (const platform::DosError& error) {
    if (error.number == platform::ERR_FILE_NOT_FOUND) UsersSysMissing(door);
    throw;
  }
  if (door.session.usersSys.Size() == 0) UsersSysMissing(door);
}

}  // namespace

void SessionSetUpSteps(Door& door) {
  SessionContext& session = door.session;
  const MessageCatalogue& catalogue = door.catalogue;

  // 1. Board configuration and PCBOARD.SYS.
  Print(door, catalogue.Entry(13));
  ReadBoardConfig(door);
  Print(door, catalogue.Entry(14));
  ReadPcbSys(door, door.config.pcb + "PCBOARD.SYS");
  AppendNodeToCallerLog(door);
  Print(door, catalogue.Entry(15));

  // 2. Speed class.
  int speedClass = SPEED_9600;
  if (session.connectSpeedField == "Local" || session.localSession) {
    session.localSession = true;
    session.connectSpeed = 0;
  } else {
    session.connectSpeed = int32_t(std::lround(NumericValue(session.connectSpeedField)));
    speedClass = SpeedClassOf(session.connectSpeed);
  }
  session.speedClass = speedClass;
  session.perConferenceLimit = door.config.speedLimits[speedClass].perConferenceLimit;
  session.perPacketLimit = door.config.speedLimits[speedClass].perPacketLimit;

  // 3. Work directory.
  door.workDir = ComputeWorkDirForms(door.config.work);
  PrepareWorkDir(door);

  // 4-5. The caller's line.
  int handshake = session.errorCorrected == "-1" ? 2 : 1;
  int port = (session.comPort >= '0' && session.comPort <= '9') ? session.comPort - '0' : 0;
  if (session.localSession) {
    session.remoteSession = false;
    OpenPort(door, 0, 0, 0, 0, handshake);
  } else {
    session.remoteSession = true;
    OpenPort(door, port, 0, 0, 0, handshake);
  }
  // 6. Carrier loss only raises the port's flag; the safe points of the
  // input operations run the carrier-loss path in a remote session.

  // 7. Conference file, open for the run.
  OpenConferenceFile(door);

  // 8. The session's time base.
  double now = door.clock->SecondsSinceMidnight();
  session.doorStartTime = int32_t(std::lround(now));
  session.doorStartMinute = int16_t(int32_t(now) / 60);

  // 9. Local screen and typed-ahead commands.
  door.terminal.console.Clear();
  const char* typedAhead = std::getenv("PCBDOOR");
  std::string stack = typedAhead ? typedAhead : "";
  std::replace(stack.begin(), stack.end(), ';', ' ');
  door.terminal.commandStack = stack;
  door.terminal.lineCounter = 0;
  door.terminal.console.GotoRowCol(1, 1);

  // 10. F10 starts the sysop chat at the next safe point.
  door.terminal.console.trapF10 = true;
  door.terminal.f10Enabled = true;

  // 11-13. Opening screen and version banner.
  Print(door, "\r\n\r\n\r\n\r\n\r\n");
  Print(door, catalogue.Entry(16) + "\r\n" + catalogue.Entry(17) + "\r\n" + catalogue.Entry(18) +
                  "\r\n\r\n" + catalogue.Entry(19));
  Print(door, VersionBanner(catalogue.Entry(142)));
  Print(door, "\r\n" + catalogue.Entry(20));

  // 14-16. USERS.SYS, held open for the run, marked as updated at once.
  OpenUsersSys(door);
  ReadUsersSys(door);
  Print(door, ".;");
  session.usersHeader[USERSHDR_UPDATED_FLAG] = 1;
  WriteUsersSys(door);
  Print(door, ".;");

  // 17. The caller's name, on the status line.
  std::string name = platform::GetCString(&session.usersRecord[USERSREC_NAME], 26);
  name.resize(25, ' ');
  session.callerName = name;
  door.terminal.statusLine1.replace(0, 31, "User: " + name);
  ShowStatusLine(door);
  ReturnHome(door);
  Print(door, ".;");

  // 18. The caller's door settings.
  LoadUserSettings(door);
  if (door.user.maxConference > int(session.areaCount))
    door.user.maxConference = int16_t(session.areaCount);
  Print(door, ".;");

  // 19. The caller's readable conferences.
  BuildConferenceTable(door);

  // 20. Last door date as YYMMDD.
  std::string lastDate = door.user.settings.lastDate;
  lastDate.resize(8, ' ');
  session.lastOnYymmdd = lastDate.substr(6, 2) + lastDate.substr(0, 2) + lastDate.substr(3, 2);

  // 21-22.
  LookUpProtocolName(door);
  Print(door, ".\r\n\r\n");

  // 23. Introduction screens.
  if (!door.config.intro.empty()) ShowTextFile(door, door.config.intro);
  if (!door.config.intro2.empty()) ShowTextFile(door, door.config.intro2);

  // 24.
  Print(door, catalogue.Entry(21));
}

void SetUpSession(Door& door) {
  SessionSetUpSteps(door);
  MainLoop(door);
}

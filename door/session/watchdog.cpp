// Time accounting, the watchdog endings, log-off, return to the board and
// the caller log.
#include "door/session/watchdog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "door/bbsdata/day_number.h"
#include "door/bbsdata/pcboard_sys.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr int32_t SECONDS_PER_DAY = 86400;
constexpr int16_t MINUTES_PER_DAY = 1440;

int16_t ClampS16(int32_t value) {
  return int16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

// "MM-DD-YYYY" to "MM-DD-YY".
std::string ShortDate(const std::string& date) {
  if (date.size() < 10) return date;
  return date.substr(0, 6) + date.substr(8, 2);
}

// "HH:MM:SS" to "HH:MM".
std::string ShortTime(const std::string& time) {
  return time.substr(0, 5);
}

// One second of the countdown. It waits through the clock's descriptor wait
// with no descriptor, which is a plain sleep that a test clock can observe.
void WaitOneSecond(Door& door) {
  door.clock->WaitReadable({}, 1.0);
}

// The countdown's key: a local key when one waits, replaced by a byte from
// the caller when one is there. 0 when neither.
int TakeCountdownKey(Door& door) {
  int key = 0;
  platform::Key local;
  if (door.terminal.console.KeyWaiting() && door.terminal.console.ReadKey(local) && !local.extended)
    key = local.ch;
  if (BytesWaiting(door.terminal)) {
    int byte = ReadByte(door.terminal);
    if (byte >= 0) key = byte;
  }
  return std::toupper(key);
}

}  // namespace

// The clock gives seconds since midnight. A reading far below the last one
// means midnight has passed; each such step adds a day, so the count goes on
// across midnight instead of moving the base and losing the minutes before
// it. A small step back (the clock set back) is not a midnight.
int32_t SecondsInDoor(Door& door) {
  WatchdogState& w = door.watchdog;
  const int32_t now = int32_t(std::lround(door.clock->SecondsSinceMidnight()));
  if (w.lastSecond < 0) w.lastSecond = door.session.doorStartTime;
  if (now + SECONDS_PER_DAY / 2 < w.lastSecond) ++w.midnightsPassed;
  w.lastSecond = now;
  return now + w.midnightsPassed * SECONDS_PER_DAY - door.session.doorStartTime;
}

// Minutes since the BBS logon: minutes in the door plus the minutes between
// the logon and the door's start (a day later when the logon was before
// midnight and the door started after it). As for the clock readings, only a
// step back of more than twelve hours is a midnight: a logon minute just
// after the door's start (the board's and the door's clocks a little apart)
// must not charge the caller a whole day.
int16_t MinutesUsed(Door& door) {
  int32_t beforeDoor = int32_t(door.session.doorStartMinute) - door.session.logonMinute;
  if (beforeDoor < -MINUTES_PER_DAY / 2) beforeDoor += MINUTES_PER_DAY;
  int32_t used = SecondsInDoor(door) / 60 + beforeDoor;
  return used < 1 ? 0 : ClampS16(used);
}

void UpdateTimeLeft(Door& door) {
  int32_t elapsed = SecondsInDoor(door);
  door.watchdog.minutesLeft = ClampS16(door.session.minutesRemaining - elapsed / 60);
  // Below 0 the next input times out at once and ends the session there.
  if (door.watchdog.minutesLeft == 0) TimeUpPath(door);
}

void TimeUpPath(Door& door) {
  if (door.watchdog.ending) return;
  Print(door, "\r\n" + door.catalogue.Entry(TXT_TIME_USED_UP) + "\r\n");
  LogOff(door);
}

void KeyboardTimeoutPath(Door& door) {
  if (door.watchdog.ending) return;
  Print(door, "\r\n" + door.catalogue.Entry(TXT_KEYBOARD_TIMEOUT) + "\r\n");
  LogLine(door, "      Keyboard Timeout...");
  LogOff(door);
}

// Runs once. A carrier loss noticed after an ending has begun is left to
// that ending, which goes on to its end (output to a dead line is dropped).
void CarrierLossPath(Door& door) {
  WatchdogState& w = door.watchdog;
  if (w.carrierHandled || w.ending) return;
  w.carrierHandled = true;
  ClearLocalScreen(door.terminal);
  door.terminal.lineCounter = 0;
  ShowStatusLine(door.terminal);
  door.terminal.console.GotoRowCol(1, 1);
  LogLine(door, "      User Dropped Carrier");
  Print(door, door.catalogue.Entry(TXT_CARRIER_LOST));
  LogOff(door);
}

// Catalogue entry 111 holds the start count between two "#" marks. Without
// the marks the text (up to a final ";") leads the count; a start count that
// is missing or not a number from 0 to 99 counts from 10.
void AutoLogoffCountdown(Door& door) {
  Print(door, "");
  WaitOneSecond(door);
  const std::string& templ = door.catalogue.Entry(TXT_LOGOFF_COUNTDOWN);
  std::string head = templ, tail;
  int start = 10;
  size_t first = templ.find('#');
  if (first == std::string::npos) {
    if (!head.empty() && head.back() == ';') {
      head.pop_back();
      tail = ";";
    }
  } else {
    head = templ.substr(0, first);
    size_t second = templ.find('#', first + 1);
    std::string number = templ.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) tail = templ.substr(second + 1);
    // Blanks around the number are the sysop's layout, not part of it.
    number = TrimBlanks(number);
    if (!number.empty() && number.size() <= 2 &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      start = std::stoi(number);
  }
  for (int count = start; count >= 0; --count) {
    std::string shown = std::to_string(count);
    if (shown.size() < 2) shown = " " + shown;
    Print(door, head + shown + tail);
    WaitOneSecond(door);
    Print(door, "\r;");
    HandleEvents(door);
    int key = TakeCountdownKey(door);
    if (key == 'H') LogOff(door, true);
    if (key == '\r') {
      Print(door, "\r\n ");
      return;
    }
  }
  LogOff(door, true);
}

void LogOff(Door& door, bool secondEntry) {
  if (door.watchdog.ending) return;
  door.watchdog.ending = true;
  SessionContext& s = door.session;
  if (secondEntry) Print(door, "");
  Print(door, "@X0F");

  // A command-line local session never read PCBOARD.SYS, so it has nothing
  // to give back and leaves the board's file alone.
  if (!s.commandLineLocal) {
    WritePcboardSysAtLogOff(s, door.config.pcb + "PCBOARD.SYS", DataAccessOf(door));
  }

  const int16_t used = MinutesUsed(door);
  const std::string today = door.clock->Date();
  const std::string now = ShortTime(door.clock->Time());
  // The USERS.SYS record at log-off: today's minutes, date and time on.
  UsersSysRecord& record = s.usersRecord;
  record.minutesToday = ClampS16(int32_t(record.minutesToday) + used);
  record.lastDateOn = DateToDayNumber(today);
  record.lastTimeOn = now;

  LogLine(door, "      Minutes Used:" + NumberWithBlank(used));
  LogLine(door, ShortDate(today) + " (" + now + ")  " + platform::TrimTrailingBlanks(s.callerName) +
                    " Off Thru Korvex Door");
  LogLine(door, std::string(CALLER_LOG_WIDTH, '*'));

  door.terminal.suppressMissingWarning = true;
  ShowTextFile(door, door.board.goodbyeFile);

  Print(door, "");
  // An ending in the middle of a download (a lost carrier, a time-out) must
  // not keep pointers past messages that never reached the caller: the
  // table on file is the one from before the download, or the one a
  // finished transfer saved.
  if (door.watchdog.downloadUnderWay) ReloadLastReadTable(door);
  WriteUsersSys(door);
  SaveUserSettings(door.user, door.config, DataAccessOf(door));
  Print(door, "\r\n@X0FThanks For Calling " + platform::TrimTrailingBlanks(s.firstName) + "!\r\n");
  Print(door, "Minutes used:" + NumberWithBlank(used));
  // The pauses let the caller read the farewell and the modem send what it
  // still holds; with the carrier gone there is nobody to wait for.
  const bool lineGone = s.remoteSession && door.terminal.port.carrierLost;
  if (!lineGone) door.clock->Sleep(1);
  CloseDoorFiles(door);

  if (s.remoteSession) {
    if (s.connectSpeed > 0 && !lineGone) {
      int wait = 0;
      if (s.connectSpeed < 9600) wait += 2;
      if (s.connectSpeed < 2400) wait += 2;
      if (s.connectSpeed < 1200) wait += 2;
      if (wait > 0) door.clock->Sleep(wait);
    }
    SetDtr(door.terminal, 0);
    ClosePort(door.terminal);
  }
  ReturnHome(door);
  if (s.ansiGraphics) Print(door, ColourRestoreSequence(door.board) + ";");
  door.terminal.console.GotoRowCol(24, 1);
  throw DoorExit{0};
}

void QuitToBoard(Door& door) {
  if (door.watchdog.ending) return;
  door.watchdog.ending = true;
  SessionContext& s = door.session;
  Print(door, "@X0F");
  if (s.usersSysChanged) WriteUsersSys(door);
  door.user.settings.lastDate = ShortDate(door.clock->Date());
  door.user.settings.lastTime = ShortTime(door.clock->Time());
  SaveUserSettings(door.user, door.config, DataAccessOf(door));
  SaveLastReadTable(door);
  Print(door, door.catalogue.Entry(TXT_RETURNING_TO_BOARD));
  CloseDoorFiles(door);
  // The port closes with DTR still raised: the caller stays on line.
  if (s.remoteSession) ClosePort(door.terminal);
  ClearLocalScreen(door.terminal);
  ReturnHome(door);
  if (s.ansiGraphics) Print(door, ColourRestoreSequence(door.board) + ";");
  throw DoorExit{0};
}

// One fixed line of 62 characters + CR LF at the end of the caller log. The
// text goes in as given: colour codes are not translated.
void LogLine(Door& door, const std::string& text) {
  if (door.session.commandLineLocal) return;
  const std::string& path = door.board.callerLogPath;
  if (path.empty()) return;  // a board without a caller log
  std::string line = text;
  line.resize(CALLER_LOG_WIDTH, ' ');
  line += "\r\n";
  FatalPolicy policy(door, FATAL_LOG_ENTRY, false);
  platform::WithRetry(policy, [&] {
    platform::DosFile log =
        platform::OpenWithRetry(DataAccessOf(door, policy), path, platform::Access::Write,
                                platform::Sharing::DenyWrite, true);
    log.Append(line.data(), line.size());
    log.Close();
  });
}

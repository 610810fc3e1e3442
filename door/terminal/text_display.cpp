// Sysop text files shown with page pauses, and the chat between the sysop
// and the caller.
#include "door/terminal/text_display.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/watchdog.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "door/terminal/serial_port.h"
#include "platform/files.h"

namespace {

int64_t NearestSecond(Door& door) {
  return static_cast<int64_t>(std::lround(door.clock->SecondsSinceMidnight()));
}

enum class Side { Sysop, Caller };

}  // namespace

std::vector<std::string> ReadDoorTextLines(Door& door, const std::string& path) {
  platform::DosFile file =
      OpenForMode(door, path, platform::Access::Read, platform::Sharing::DenyNone);
  int64_t size = file.Size();
  std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
  text.resize(file.ReadAt(0, text.data(), text.size()));
  file.Close();
  return platform::SplitTextLines(text);
}

void ShowTextFile(Door& door, const std::string& path) {
  if (!FileExists(path)) {
    if (!door.terminal.suppressMissingWarning) {
      std::string warning = "\r\n@X0C      Warning - " + path +
                            " File Missing, Please notify Sysop" + "@X0F" + "\r\n";
      Print(door, warning);
      LogLine(door, warning);
    }
    return;
  }

  std::vector<std::string> lines = ReadDoorTextLines(door, path);

  int pageLength = door.session.usersRecord[USERSREC_PAGE_LENGTH] - 1;
  if (pageLength == 0 || pageLength == -1) pageLength = 22;
  bool pauses = path != door.board.goodbyeFile;

  int shown = 0;
  for (std::string& line : lines) {
    if (!line.empty() && line.front() == ';') line.erase(0, 1);
    TranslateColourCodes(door, line);
    Print(door, line);
    ++shown;
    if (shown % pageLength == 0 && pauses) WaitForKey(door);
  }
}

void SysopChat(Door& door) {
  TerminalState& terminal = door.terminal;
  const bool ansi = door.session.ansiGraphics;
  Print(door, "\r\nEntering Chat Mode....");

  int64_t idleLimit = 180;
  int64_t leftSeconds = int64_t{door.watchdog.minutesLeft} * 60;
  if (leftSeconds < 180) idleLimit = leftSeconds - 60;
  int64_t lastActivity = NearestSecond(door);
  std::string line;
  int count = 0;
  Side lastSide = Side::Caller;
  bool end = false;

  while (!end) {
    // Wait for a key of the sysop or a byte of the caller.
    platform::Key key;
    bool local = false;
    for (;;) {
      HandleEvents(door);
      if (terminal.console.KeyWaiting() && terminal.console.ReadKey(key)) {
        local = true;
        break;
      }
      int64_t now = NearestSecond(door);
      if (now - idleLimit > lastActivity) return;   // idle too long: no closing text
      if (now - idleLimit < 0) lastActivity = now;  // midnight has passed
      if (BytesWaiting(door)) break;
      double untilIdle =
          static_cast<double>(lastActivity + idleLimit) + 0.5 - door.clock->SecondsSinceMidnight();
      WaitForInput(door, std::min(1.0, std::max(untilIdle, 0.01)));
    }
    lastActivity = NearestSecond(door);

    int ch;
    if (local) {
      // Cursor and function keys mean nothing in the chat.
      if (key.extended) continue;
      if (ansi && lastSide != Side::Sysop) Print(door, "\x1b[1;33m;");
      lastSide = Side::Sysop;
      ch = key.ch & 0xFF;
    } else {
      if (ansi && lastSide == Side::Sysop) Print(door, "\x1b[1;36m;");
      lastSide = Side::Caller;
      ch = ReadByte(door);
      if (ch < 0) continue;
      if (ch == 127) ch = 8;  // DEL is the Backspace key of telnet and ssh clients
    }

    if (ch == 8) {
      if (count > 0) {
        --count;
        line.pop_back();
        Print(door, "\b \b;");
      }
    } else if (ch == 13) {
      Print(door, "");
      line.clear();
      count = 0;
    } else if (ch == 10) {
      // ignored
    } else if (ch == 27 && local) {
      end = true;
    } else {
      std::string typed(1, static_cast<char>(ch));
      if (local) {
        Print(door, typed + ";");
      } else {
        PrintCallerText(door, typed + ";");
      }
      line += typed;
      ++count;
    }

    if (count > 78) {
      // Wrap at the last blank between columns 61 and 79: the unfinished
      // word moves to the next line.
      size_t blank = 0;  // 1-based position, 0 when none
      for (size_t position = std::min<size_t>(79, line.size()); position >= 60; --position) {
        if (line[position - 1] == ' ') {
          blank = position;
          break;
        }
      }
      if (blank > 60) {
        for (size_t position = blank + 1; position <= 79; ++position) Print(door, "\b \b;");
        Print(door, "");
        line = line.substr(std::min(blank, line.size()));
        PrintCallerText(door, line + ";");
        count = static_cast<int>(line.size());
      } else {
        Print(door, "");
        line.clear();
        count = 0;
      }
    }
  }

  Print(door, "\r\n" + door.catalogue.Entry(126) + "\r\n");
}

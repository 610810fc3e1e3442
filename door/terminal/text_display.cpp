// The chat between the sysop and the caller.
#include "door/terminal/text_display.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "door/terminal/serial_port.h"

namespace {

int64_t NearestSecond(const TerminalLine& line) {
  return static_cast<int64_t>(std::lround(line.clock.SecondsSinceMidnight()));
}

enum class Side { Sysop, Caller };

}  // namespace

void SysopChat(const TerminalLine& output, const std::string& closing) {
  TerminalState& terminal = output.terminal;
  const bool ansi = output.ansi;
  Print(output, "\r\nEntering Chat Mode....");

  int64_t idleLimit = 180;
  int64_t leftSeconds = int64_t{output.minutesLeft} * 60;
  if (leftSeconds < 180) idleLimit = leftSeconds - 60;
  int64_t lastActivity = NearestSecond(output);
  std::string line;
  int count = 0;
  Side lastSide = Side::Caller;
  bool end = false;

  while (!end) {
    // Wait for a key of the sysop or a byte of the caller.
    platform::Key key;
    bool local = false;
    for (;;) {
      HandleEvents(output);
      if (terminal.console.KeyWaiting() && terminal.console.ReadKey(key)) {
        local = true;
        break;
      }
      int64_t now = NearestSecond(output);
      if (now - idleLimit > lastActivity) return;   // idle too long: no closing text
      if (now - idleLimit < 0) lastActivity = now;  // midnight has passed
      if (BytesWaiting(terminal)) break;
      double untilIdle =
          static_cast<double>(lastActivity + idleLimit) + 0.5 - output.clock.SecondsSinceMidnight();
      WaitForInput(output, std::min(1.0, std::max(untilIdle, 0.01)));
    }
    lastActivity = NearestSecond(output);

    int ch;
    if (local) {
      // Cursor and function keys mean nothing in the chat.
      if (key.extended) continue;
      if (ansi && lastSide != Side::Sysop) Print(output, "\x1b[1;33m;");
      lastSide = Side::Sysop;
      ch = key.ch & 0xFF;
    } else {
      if (ansi && lastSide == Side::Sysop) Print(output, "\x1b[1;36m;");
      lastSide = Side::Caller;
      ch = ReadByte(terminal);
      if (ch < 0) continue;
      if (ch == 127) ch = 8;  // DEL is the Backspace key of telnet and ssh clients
    }

    if (ch == 8) {
      if (count > 0) {
        --count;
        line.pop_back();
        Print(output, "\b \b;");
      }
    } else if (ch == 13) {
      Print(output, "");
      line.clear();
      count = 0;
    } else if (ch == 10) {
      // ignored
    } else if (ch == 27 && local) {
      end = true;
    } else {
      std::string typed(1, static_cast<char>(ch));
      if (local) {
        Print(output, typed + ";");
      } else {
        PrintCallerText(output, typed + ";");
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
        for (size_t position = blank + 1; position <= 79; ++position) Print(output, "\b \b;");
        Print(output, "");
        line = line.substr(std::min(blank, line.size()));
        PrintCallerText(output, line + ";");
        count = static_cast<int>(line.size());
      } else {
        Print(output, "");
        line.clear();
        count = 0;
      }
    }
  }

  Print(output, "\r\n" + closing + "\r\n");
}

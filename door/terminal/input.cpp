// Line input from the local keyboard and the caller at once, the key wait,
// and the safe point where the carrier-loss and F10 events are handled.
#include "door/terminal/input.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "door/terminal/output.h"
#include "door/terminal/serial_port.h"
#include "platform/console.h"
#include "platform/paths.h"

namespace {

constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_ENTER = 13;
constexpr int KEY_IGNORED = -2;
constexpr int KEY_TIMEOUT = -1;

// Seconds since midnight in whole seconds, as the door notes the time.
int64_t WholeSeconds(const TerminalLine& line) {
  return static_cast<int64_t>(std::floor(line.clock.SecondsSinceMidnight()));
}

// Asked after HandleEvents: a carrier still reported lost then is one whose
// path cannot run (an ending has begun or the path ran), and a wait without
// a time-out must not hold on for a caller who is gone.
bool CarrierGone(const TerminalLine& line) {
  return (line.remote && line.terminal.port.carrierLost) || platform::HangUpSignal() != 0;
}

// Waits for the next key of either source for one InputLine key. Returns
// the key code, KEY_IGNORED for a key that means nothing to the line, or
// KEY_TIMEOUT.
int NextInputKey(const TerminalLine& line) {
  TerminalState& terminal = line.terminal;
  int64_t noted = WholeSeconds(line);
  int16_t minutesLeft = line.minutesLeft;
  int64_t timeout = minutesLeft > 3 ? 180 : 60 * int64_t{minutesLeft};
  for (;;) {
    int chats = terminal.chatsRun;
    HandleEvents(line);
    // Time spent chatting with the sysop is not time without a key.
    if (terminal.chatsRun != chats) noted = WholeSeconds(line);
    platform::Key key;
    if (terminal.console.KeyWaiting() && terminal.console.ReadKey(key)) {
      return key.extended ? KEY_IGNORED : (key.ch & 0xFF);
    }
    int64_t now = WholeSeconds(line);
    if (now - noted > timeout || timeout <= 0) return KEY_TIMEOUT;
    if (now < timeout) noted = now;  // midnight has passed within the time-out
    if (BytesWaiting(terminal)) {
      int byte = ReadByte(terminal);
      if (byte < 0) return KEY_IGNORED;
      // Telnet and ssh clients send DEL for their Backspace key.
      return byte == 127 ? KEY_BACKSPACE : byte;
    }
    // A carrier loss just noticed is handled now, not after the next wait.
    if (terminal.port.carrierLost) HandleEvents(line);
    double untilTimeout =
        static_cast<double>(noted + timeout + 1) - line.clock.SecondsSinceMidnight();
    WaitForInput(line, std::min(1.0, std::max(untilTimeout, 0.01)));
  }
}

}  // namespace

void InputLine(const TerminalLine& line, std::string& answer, int16_t& length) {
  TerminalState& terminal = line.terminal;
  std::string& stack = terminal.commandStack;

  size_t firstWord = stack.find_first_not_of(' ');
  stack.erase(0, firstWord == std::string::npos ? stack.size() : firstWord);

  if (!stack.empty() && terminal.wholeLineMode != -1) {
    size_t blank = stack.find(' ');
    std::string word = stack.substr(0, blank);
    stack = blank == std::string::npos ? std::string() : stack.substr(blank + 1);
    if (length != SINGLE_KEY_NO_ECHO) Print(line, word);
    answer = platform::UpperAscii(word);
    length = static_cast<int16_t>(answer.size());
    return;
  }

  std::string buffer;
  int count = 0;
  FlushInput(terminal);
  bool complete = false;
  while (!complete) {
    int key = NextInputKey(line);
    if (key == KEY_TIMEOUT) {
      answer.clear();
      length = -1;
      return;
    }
    if (key == KEY_BACKSPACE) {
      if (count > 0) {
        buffer.pop_back();
        --count;
        Print(line, "\b \b;");
      } else {
        buffer.clear();
      }
    } else if (key == KEY_ENTER) {
      if (buffer.empty()) {
        buffer.push_back('\r');
        count = 1;
      }
      Print(line, "\r\n ");
      complete = true;
    } else if (key >= 32 && key <= 126) {
      char typed = static_cast<char>(key);
      if (length != SINGLE_KEY_NO_ECHO) Print(line, std::string(1, typed) + ";");
      buffer += typed;
      ++count;
      if (length == SINGLE_KEY_NO_ECHO) complete = true;
    }
    if (count >= length) complete = true;
  }

  answer = platform::UpperAscii(buffer);
  size_t firstChar = answer.find_first_not_of(' ');
  answer.erase(0, firstChar == std::string::npos ? answer.size() : firstChar);
  if (terminal.wholeLineMode == 0) {
    size_t blank = answer.find(' ');
    if (blank != std::string::npos) {
      stack = answer.substr(blank);
      answer.erase(blank);
    } else {
      stack.clear();
    }
  }
  // The length out is the answer's own length (leading blanks are not
  // counted, so a line of blanks gives 0 with its empty answer).
  length = static_cast<int16_t>(answer.size());
}

void WaitForKey(const TerminalLine& line, const std::string& prompt) {
  TerminalState& terminal = line.terminal;
  if (terminal.console.CursorColumn() != 1) Print(line, "");
  Print(line, prompt);
  FlushInput(terminal);
  for (;;) {
    HandleEvents(line);
    platform::Key key;
    if (terminal.console.KeyWaiting() && terminal.console.ReadKey(key)) break;
    if (BytesWaiting(terminal)) break;
    if (CarrierGone(line)) break;
    WaitForInput(line, 1.0);
  }
  while (BytesWaiting(terminal)) {
    if (ReadByte(terminal) < 0) break;
  }
  Print(line, "\r;");
  Print(line, std::string(26, ' ') + ";");
  Print(line, "\r;");
}

namespace {

// Clears inChat however the chat ends.
struct ChatGuard {
  TerminalState& terminal;
  explicit ChatGuard(TerminalState& t) : terminal(t) { terminal.inChat = true; }
  ~ChatGuard() { terminal.inChat = false; }
};

}  // namespace

void HandleEvents(const TerminalLine& line) {
  TerminalState& terminal = line.terminal;
  if (!line.events) return;
  // A host ends its child with SIGHUP (or SIGTERM) when the caller's
  // connection closes: that is the carrier going.
  if (platform::HangUpSignal() != 0) terminal.port.carrierLost = true;
  if ((line.remote || platform::HangUpSignal() != 0) && terminal.port.carrierLost)
    line.events->CarrierLost();
  if (terminal.console.f10Pressed && terminal.f10Enabled && !terminal.inChat) {
    terminal.console.f10Pressed = false;
    {
      ChatGuard guard(terminal);
      line.events->ChatRequested();
    }
    ++terminal.chatsRun;
    // F10 pressed again during the chat belongs to it: no second chat.
    terminal.console.f10Pressed = false;
  }
}

void WaitForInput(const TerminalLine& line, double seconds) {
  TerminalState& terminal = line.terminal;
  // A keyboard whose input has ended drops out by itself (the console then
  // reports no descriptor), and a line without carrier is not waited on.
  int keyboard = terminal.console.KeyboardFd();
  int port = terminal.port.IsOpen() && !terminal.port.carrierLost ? terminal.port.Fd() : -1;
  line.clock.WaitReadable({keyboard, port}, seconds);
}

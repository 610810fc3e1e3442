// Print, the colour codes and the local status area.
#include "door/terminal/output.h"

#include <string_view>

#include "door/terminal/serial_port.h"

namespace {

// ANSI codes of the PC colours 0 to 7: black, blue, green, cyan, red,
// magenta, brown, white.
constexpr std::string_view FOREGROUND_CODES = "3034323631353337";
constexpr std::string_view BACKGROUND_CODES = "4044424641454347";

// The value of one colour digit, or -1 when the character is not one of
// "0" to "9" or "A" to "F" (such a code is left in the text as it stands).
int ColourDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 55;
  return -1;
}

// Caret notation for the control bytes of a caller's text on the local
// screen, so that the caller cannot drive the sysop's terminal.
std::string ShowControls(std::string_view bytes) {
  std::string shown;
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == 13 || u == 10 || u == 8) {
      shown += c;
    } else if (u < 32) {
      shown += '^';
      shown += static_cast<char>(u + 64);
    } else if (u == 127) {
      shown += "^?";
    } else {
      shown += c;
    }
  }
  return shown;
}

void PrintLines(const TerminalLine& output, std::string text, bool controlsVisible) {
  TerminalState& terminal = output.terminal;
  if (text.find('@') != std::string::npos) {
    text.insert(0, 1, '|');
    TranslateColourCodes(text, output.colourCodes, output.ansi);
    if (text.empty()) return;
  }

  size_t start = 0;
  for (;;) {
    size_t cut = text.find("\r\n", start);
    std::string line =
        text.substr(start, cut == std::string::npos ? std::string::npos : cut - start);

    bool lineEnd = true;
    std::string ending;
    if (!line.empty() && line.back() == ';') {
      line.pop_back();
      lineEnd = false;
    } else if (terminal.lineCounter <= 20) {
      ++terminal.lineCounter;
      ending = terminal.lineCounter <= 20 ? "\r\n" : "\r";
    } else {
      ending = "\r";
      terminal.lineCounter = 21;
    }

    bool localOnly = false;
    if (!line.empty() && line.front() == '<') {
      line.erase(0, 1);
      localOnly = true;
    }
    line += ending;

    terminal.console.Write(controlsVisible ? ShowControls(line) : line);
    if (terminal.lineCounter > 20 && lineEnd) {
      // The cursor stays on the bottom row of the scrolling region; the
      // status rows below it never move.
      line += "\r\n";
      terminal.console.ScrollRegionUp();
    }
    if (!localOnly) SendString(terminal, output.remote, line);

    if (cut == std::string::npos) break;
    start = cut + 2;
    if (start == text.size()) break;  // a final CR LF starts no further line
  }
}

}  // namespace

GatheredOutput::GatheredOutput(TerminalState& terminal) : terminal_(terminal) {
  terminal_.console.Gather(true);
  terminal_.port.Gather(true);
}

GatheredOutput::~GatheredOutput() {
  terminal_.console.Gather(false);
  terminal_.port.Gather(false);
}

void Print(const TerminalLine& line, std::string text) {
  PrintLines(line, std::move(text), false);
}

void PrintCallerText(const TerminalLine& line, std::string text) {
  PrintLines(line, std::move(text), true);
}

void TranslateColourCodes(std::string& text, bool colourCodes, bool ansi) {
  bool forced = !text.empty() && text.front() == '|';
  if (!colourCodes && !forced) return;
  if (forced) text.erase(0, 1);

  size_t p = 0;
  while ((p = text.find("@X", p)) != std::string::npos) {
    int background = p + 2 < text.size() ? ColourDigit(text[p + 2]) : -1;
    int foreground = p + 3 < text.size() ? ColourDigit(text[p + 3]) : -1;
    if (background < 0 || foreground < 0) {
      p += 2;  // not a colour code: shown unchanged
      continue;
    }
    if (ansi) {
      if (background > 7) {
        foreground += 16;
        background -= 8;
      }
      std::string sequence =
          AnsiColourSequence(static_cast<int16_t>(foreground), static_cast<int16_t>(background));
      text.replace(p, 4, sequence);
      p += sequence.size();
    } else {
      text.erase(p, 4);
      // The removal may join an "@" before the code with an "X" after it.
      if (p > 0) --p;
    }
  }

  size_t cls = text.find("@CLS@");
  if (cls != std::string::npos) text.erase(cls, 5);
}

std::string AnsiColourSequence(int16_t foreground, int16_t background) {
  std::string blink, bright;
  if (foreground > 15) {
    blink = ";5";
    foreground -= 16;
  }
  if (foreground > 7) {
    bright = ";1";
    foreground -= 8;
  }
  if (foreground <= 0 && background <= 0) return "\x1b[s";
  // Values outside the tables (only from a caller passing odd numbers) are
  // kept within them.
  size_t f = static_cast<size_t>(foreground & 7), b = static_cast<size_t>(background & 7);
  return std::string("\x1b[0") + bright + blink + ";" +
         std::string(FOREGROUND_CODES.substr(2 * f, 2)) + ";" +
         std::string(BACKGROUND_CODES.substr(2 * b, 2)) + "m";
}

void ShowStatusLine(TerminalState& terminal) {
  terminal.console.DrawStatus(terminal.statusLine1, terminal.statusLine2);
}

void ClearLocalScreen(TerminalState& terminal) {
  terminal.console.Clear();
  terminal.lineCounter = 0;
  ShowStatusLine(terminal);
}

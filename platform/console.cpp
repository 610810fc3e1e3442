// The local console on a terminal: ANSI output with a tracked cursor, the
// status rows, raw keyboard input decoded into PC keys.
#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace platform {

namespace {

// The screen the programs were written for; a terminal of another size
// keeps its status rows at the bottom and scrolls everything above them.
constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;
constexpr int STATUS_ROWS = 2;
constexpr int MIN_ROWS = STATUS_ROWS + 1;
constexpr int MIN_COLUMNS = 2;
constexpr int ESCAPE_WAIT_MS = 30;  // a lone ESC: nothing more within this time
constexpr size_t MAX_SEQUENCE = 16;
constexpr size_t GATHERED_OUTPUT_LIMIT = 4096;  // gathered output goes out at this size

// Unicode of CP437 bytes 128 to 255.
constexpr uint16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

bool LocaleIsUtf8() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    value = std::getenv(name);
    if (value && *value) break;
    value = nullptr;
  }
  if (!value) return false;
  std::string text;
  for (const char* p = value; *p; ++p) text += char(std::tolower(static_cast<unsigned char>(*p)));
  return text.find("utf-8") != std::string::npos || text.find("utf8") != std::string::npos;
}

// Terminals in raw mode, kept where a signal handler can reach them.
struct RawSlot {
  volatile sig_atomic_t active = 0;
  int inFd = -1;
  int outFd = -1;  // >= 0 when the screen must be put back too
  volatile sig_atomic_t cursorChanged = 0;
  termios original{};
  // What puts the screen back (built beforehand: a handler only writes it).
  char restore[96] = {};
  volatile sig_atomic_t restoreLength = 0;
};

// Whole screen scrolls again; with `cursor`, the terminal's own cursor back.
constexpr char RESET_REGION[] =
    "\x1b"
    "7\x1b[r\x1b"
    "8";
constexpr char RESET_CURSOR[] = "\x1b[0 q\x1b[?25h";
RawSlot g_slots[4];
void (*g_onSignal)(int) = nullptr;

// Counts the terminal's size changes (SIGWINCH); each console compares it
// with the count it last acted on.
volatile sig_atomic_t g_resizes = 0;

void ResizeHandler(int) {
  g_resizes = g_resizes + 1;
}

void InstallResizeHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = ResizeHandler;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
}

// The terminal's size, or 0 x 0 when it does not say.
void TerminalSize(int fd, int& rows, int& columns) {
  winsize size{};
  rows = columns = 0;
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  rows = std::max<int>(size.ws_row, MIN_ROWS);
  columns = std::max<int>(size.ws_col, MIN_COLUMNS);
}

std::string Csi(int a, int b, char final) {
  return "\x1b[" + std::to_string(a) + ";" + std::to_string(b) + final;
}

// Hang-up signals the program acts on itself, and the first one noted.
volatile sig_atomic_t g_deferHangUp = 0;
volatile sig_atomic_t g_deferTerm = 0;
volatile sig_atomic_t g_hangUpSignal = 0;

void EndBySignal(int sig) {
  if (g_onSignal) g_onSignal(sig);
  RestoreAllConsoles();
  signal(sig, SIG_DFL);
  raise(sig);
}

void TerminationHandler(int sig) {
  if ((sig == SIGHUP && g_deferHangUp) || (sig == SIGTERM && g_deferTerm)) {
    if (g_hangUpSignal == 0) g_hangUpSignal = sig;
    return;
  }
  EndBySignal(sig);
}

void RestoreAtExit() {
  RestoreAllConsoles();
}

// Result of matching the bytes after an ESC.
struct Match {
  enum Kind { Key, Partial, Ignore, LoneEsc } kind;
  size_t length = 0;
  int scan = 0;
};

int ScanOfTilde(int number) {
  switch (number) {
    case 1:
    case 7:
      return SCAN_HOME;
    case 2:
      return SCAN_INS;
    case 3:
      return SCAN_DEL;
    case 4:
    case 8:
      return SCAN_END;
    case 5:
      return SCAN_PGUP;
    case 6:
      return SCAN_PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return SCAN_F1 + (number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return SCAN_F1 + 5 + (number - 17);
    default:
      return 0;
  }
}

int ScanOfFinal(char final) {
  switch (final) {
    case 'A':
      return SCAN_UP;
    case 'B':
      return SCAN_DOWN;
    case 'C':
      return SCAN_RIGHT;
    case 'D':
      return SCAN_LEFT;
    case 'H':
      return SCAN_HOME;
    case 'F':
      return SCAN_END;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return SCAN_F1 + (final - 'P');
    default:
      return 0;
  }
}

// Decodes the xterm and Linux console sequences at the start of `s`
// (s[0] is ESC): ESC O x (SS3), ESC [ [ x (Linux F1-F5), and CSI with any
// parameters (modifiers are ignored).
Match MatchEscape(std::string_view s) {
  if (s.size() < 2) return {Match::Partial};
  if (s[1] == 'O') {
    if (s.size() < 3) return {Match::Partial};
    int scan = ScanOfFinal(s[2]);
    return scan ? Match{Match::Key, 3, scan} : Match{Match::Ignore, 3};
  }
  if (s[1] != '[') return {Match::LoneEsc};
  if (s.size() < 3) return {Match::Partial};
  if (s[2] == '[') {
    if (s.size() < 4) return {Match::Partial};
    if (s[3] >= 'A' && s[3] <= 'E') return {Match::Key, 4, SCAN_F1 + (s[3] - 'A')};
    return {Match::Ignore, 4};
  }
  size_t i = 2;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 &&
         static_cast<unsigned char>(s[i]) <= 0x3F)
    ++i;
  if (i >= s.size()) return i >= MAX_SEQUENCE ? Match{Match::Ignore, i} : Match{Match::Partial};
  char final = s[i];
  if (final < 0x40 || final > 0x7E) return {Match::Ignore, i};
  // Modifiers ("1;5A", "15;2~") stand after the first number; they are dropped.
  int number = 0;
  for (size_t k = 2; k < i && s[k] >= '0' && s[k] <= '9' && number < 1000; ++k)
    number = number * 10 + (s[k] - '0');
  int scan = final == '~' ? ScanOfTilde(number) : ScanOfFinal(final);
  return scan ? Match{Match::Key, i + 1, scan} : Match{Match::Ignore, i + 1};
}

// Puts a terminal back for the shell: the whole screen scrolls again, the
// colours are reset, the status rows are blank and the cursor waits at the
// start of `row`.
std::string RestoreSequence(int rows, int row) {
  return "\x1b[r\x1b[0m" + Csi(rows - 1, 1, 'H') + "\x1b[2K" + Csi(rows, 1, 'H') + "\x1b[2K" +
         Csi(row, 1, 'H');
}

}  // namespace

struct Console::Saved {
  int slot = -1;
};

Console::Console() = default;

Console::~Console() {
  Close();
}

void Console::Open(int inFd, int outFd) {
  Close();
  inFd_ = inFd;
  outFd_ = outFd;
  row_ = column_ = 1;
  escape_.clear();
  screenTty_ = outFd >= 0 && isatty(outFd) == 1;
  utf8_ = screenTty_ && LocaleIsUtf8();
  rows_ = SCREEN_ROWS;
  columns_ = SCREEN_COLUMNS;
  statusDrawn_ = false;
  if (screenTty_) {
    InstallResizeHandler();
    seenResizes_ = g_resizes;
    int rows, columns;
    TerminalSize(outFd, rows, columns);
    if (rows > 0) rows_ = rows, columns_ = columns;
  }
  OpenKeyboard(inFd);
  // A terminal screen is put back by the signal handlers too, also when
  // there is no keyboard to restore.
  if (screenTty_ && !saved_) TakeSlot(-1, nullptr);
}

void Console::TakeSlot(int keyboardFd, const ::termios* original) {
  saved_ = std::make_unique<Saved>();
  for (int i = 0; i < int(std::size(g_slots)); ++i) {
    if (g_slots[i].active) continue;
    g_slots[i].inFd = keyboardFd;
    g_slots[i].outFd = screenTty_ ? outFd_ : -1;
    if (original) g_slots[i].original = *original;
    g_slots[i].cursorChanged = 0;
    g_slots[i].active = 1;
    saved_->slot = i;
    break;
  }
  UpdateSignalRestore();
  static bool atExitInstalled = false;
  if (!atExitInstalled) {
    std::atexit(RestoreAtExit);
    atExitInstalled = true;
  }
}

void Console::OpenKeyboard(int inFd) {
  if (inFd < 0) return;
  if (isatty(inFd) == 1) {
    termios original;
    if (tcgetattr(inFd, &original) != 0) return;
    TakeSlot(inFd, &original);
    termios raw = original;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(inFd, TCSANOW, &raw);
    raw_ = true;
    keyboard_ = true;
    return;
  }
  struct stat st;
  if (fstat(inFd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) keyboard_ = true;
}

void Console::Gather(bool on) {
  if (on == gathering_) return;
  gathering_ = on;
  if (on) return;
  Put(gathered_);
  gathered_.clear();
}

void Console::FlushGathered() {
  if (gathered_.empty()) return;
  std::string out;
  out.swap(gathered_);
  const bool on = gathering_;
  gathering_ = false;
  Put(out);
  gathering_ = on;
}

void Console::Close() {
  Gather(false);
  if (saved_) {
    int slot = saved_->slot;
    if (slot >= 0 && g_slots[slot].active) {
      if (g_slots[slot].inFd >= 0) tcsetattr(inFd_, TCSANOW, &g_slots[slot].original);
      g_slots[slot].active = 0;
    }
    saved_.reset();
  }
  if (screenTty_) {
    // The shell's prompt comes at the start of a fresh line: the cursor's
    // own row when it is at its start, else the next; never a status row.
    // A program that places every row itself keeps its screen and cursor.
    if (keepStatusRows) {
      int row = row_ >= rows_ - 1 ? rows_ - 1 : row_ + (column_ > 1 ? 1 : 0);
      Put(RestoreSequence(rows_, row));
    } else {
      Put(RESET_REGION);
    }
  }
  if (cursorChanged_) Put(RESET_CURSOR);
  cursorChanged_ = false;
  screenTty_ = false;
  raw_ = false;
  keyboard_ = false;
  pending_.clear();
  keys_.clear();
}

void Console::Put(std::string_view bytes) {
  if (outFd_ < 0) return;
  if (gathering_) {
    gathered_.append(bytes);
    if (gathered_.size() >= GATHERED_OUTPUT_LIMIT) FlushGathered();
    return;
  }
  size_t done = 0;
  int stalls = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(outFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++stalls < 50) {
      pollfd p = {outFd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    return;  // the screen is gone: output never fails visibly
  }
}

// Moves the tracked cursor as the terminal does for one byte.
void Console::Track(unsigned char c) {
  auto lineFeed = [this] {
    if (row_ < RegionBottom())
      ++row_;
    else if (row_ > RegionBottom() && row_ < rows_)
      ++row_;
  };
  if (!escape_.empty()) {
    escape_ += char(c);
    if (escape_.size() == 2) {
      if (c == '[') return;
      if (c == '7') savedRow_ = row_, savedColumn_ = column_;
      if (c == '8') row_ = savedRow_, column_ = savedColumn_;
      if (c == 'D') lineFeed();
      escape_.clear();
      return;
    }
    if (c >= 0x40 && c <= 0x7E) {
      int params[2] = {0, 0};
      int count = 0;
      for (size_t i = 2; i + 1 < escape_.size(); ++i) {
        char p = escape_[i];
        if (p >= '0' && p <= '9' && count < 2) {
          params[count] = std::min(params[count] * 10 + (p - '0'), 1000);
        } else if (p == ';') {
          ++count;
        }
      }
      int n = params[0] > 0 ? params[0] : 1;
      switch (c) {
        case 'H':
        case 'f':
          row_ = std::clamp(params[0] > 0 ? params[0] : 1, 1, rows_);
          column_ = std::clamp(params[1] > 0 ? params[1] : 1, 1, columns_);
          break;
        case 'A':
          row_ = std::max(1, row_ - n);
          break;
        case 'B':
          row_ = std::min(rows_, row_ + n);
          break;
        case 'C':
          column_ = std::min(columns_, column_ + n);
          break;
        case 'D':
          column_ = std::max(1, column_ - n);
          break;
        case 's':
          savedRow_ = row_, savedColumn_ = column_;
          break;
        case 'u':
          row_ = savedRow_, column_ = savedColumn_;
          break;
        default:
          break;
      }
      escape_.clear();
    } else if (escape_.size() > MAX_SEQUENCE) {
      escape_.clear();
    }
    return;
  }
  switch (c) {
    case 27:
      escape_.assign(1, char(27));
      return;
    case '\r':
      column_ = 1;
      return;
    case '\n':
      lineFeed();
      return;
    case '\b':
      if (column_ > 1) --column_;
      return;
    case '\t':
      column_ = std::min(columns_, ((column_ - 1) / 8 + 1) * 8 + 1);
      return;
    default:
      break;
  }
  if (c < 32 || c == 127) return;
  if (++column_ > columns_) {
    column_ = 1;
    lineFeed();
  }
}

void Console::Write(std::string_view bytes) {
  FollowResize();
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool inEscape = !escape_.empty();
    Track(c);
    if (utf8_ && c >= 0x80 && !inEscape)
      AppendUtf8(out, CP437_HIGH[c - 0x80]);
    else
      out += ch;
  }
  Put(out);
}

void Console::Clear() {
  FollowResize();
  if (screenTty_ && keepStatusRows) Put(Csi(1, RegionBottom(), 'r'));
  UpdateSignalRestore();
  Put("\x1b[2J\x1b[H");
  row_ = column_ = 1;
  escape_.clear();
}

int Console::ScreenRow(int row) const {
  if (!keepStatusRows) return std::clamp(row, 1, rows_);
  if (row > SCREEN_ROWS - STATUS_ROWS) return std::clamp(rows_ - (SCREEN_ROWS - row), 1, rows_);
  return std::clamp(row, 1, RegionBottom());
}

void Console::GotoRowCol(int row, int col) {
  FollowResize();
  row = ScreenRow(row);
  col = std::clamp(col, 1, columns_);
  Put(Csi(row, col, 'H'));
  row_ = row;
  column_ = col;
}

void Console::SetCursor(CursorShape shape) {
  if (!cursorChanged_) {
    cursorChanged_ = true;
    if (saved_ && saved_->slot >= 0) g_slots[saved_->slot].cursorChanged = 1;
  }
  switch (shape) {
    case CursorShape::Hidden:
      Put("\x1b[?25l");
      break;
    case CursorShape::Underline:
      Put("\x1b[4 q\x1b[?25h");
      break;
    case CursorShape::Block:
      Put("\x1b[2 q\x1b[?25h");
      break;
  }
}

void Console::Bell() {
  Put("\a");
}

bool Console::ScreenSize(int& rows, int& columns) const {
  winsize size{};
  if (!screenTty_ || ioctl(outFd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

void Console::ScrollRegionUp() {
  FollowResize();
  // The door's text reaches row 21 before it scrolls. A terminal taller
  // than 25 rows fills its extra rows first, keeping the two blank rows
  // above the status area that 25 rows leave.
  constexpr int SCROLL_ROW = SCREEN_ROWS - 2 * STATUS_ROWS;
  if (keepStatusRows && row_ >= SCROLL_ROW && row_ < RegionBottom() - STATUS_ROWS) {
    Put("\n");
    ++row_;
    return;
  }
  // Index (ESC D) at the region's bottom row scrolls the region only.
  std::string seq =
      "\x1b"
      "7";
  if (screenTty_) seq += Csi(1, RegionBottom(), 'r');
  seq += Csi(RegionBottom(), 1, 'H') +
         "\x1b"
         "D\x1b"
         "8";
  Put(seq);
}

std::string Console::StatusRows() const {
  auto fit = [this](std::string_view line) {
    std::string out;
    line = line.substr(0, size_t(std::min(SCREEN_COLUMNS - 1, columns_ - 1)));
    for (char ch : line) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c < 32 || c == 127) ch = ' ';  // a control byte would move the cursor
      if (utf8_ && c >= 0x80)
        AppendUtf8(out, CP437_HIGH[c - 0x80]);
      else
        out += ch;
    }
    return out;
  };
  return Csi(rows_ - 1, 1, 'H') + "\x1b[0;1;33;40m" + fit(status1_) + "\x1b[K" +
         Csi(rows_, 1, 'H') + fit(status2_) + "\x1b[K";
}

void Console::DrawStatus(std::string_view line1, std::string_view line2) {
  FollowResize();
  status1_ = line1;
  status2_ = line2;
  statusDrawn_ = true;
  Put("\x1b"
      "7" +
      StatusRows() +
      "\x1b"
      "8");
}

void Console::FollowResize() {
  if (!screenTty_ || seenResizes_ == g_resizes) return;
  seenResizes_ = g_resizes;
  int rows, columns;
  TerminalSize(outFd_, rows, columns);
  if (rows == 0 || (rows == rows_ && columns == columns_)) return;
  int oldRows = rows_;
  rows_ = rows;
  columns_ = columns;
  bool moved = row_ > RegionBottom() || column_ > columns_;
  row_ = std::min(row_, RegionBottom());
  column_ = std::min(column_, columns_);
  UpdateSignalRestore();
  if (!keepStatusRows) return;  // the program places its rows itself
  // The region moves to the new size; old status rows left inside it are
  // blanked. The cursor and colours are saved around it (setting the region
  // homes the cursor) and placed again when the cursor fell off the region.
  std::string seq =
      "\x1b"
      "7" +
      Csi(1, RegionBottom(), 'r');
  if (statusDrawn_) {
    for (int row : {oldRows - 1, oldRows})
      if (row <= RegionBottom()) seq += Csi(row, 1, 'H') + "\x1b[0m\x1b[2K";
    seq += StatusRows();
  }
  seq +=
      "\x1b"
      "8";
  if (moved) seq += Csi(row_, column_, 'H');
  Put(seq);
}

void Console::UpdateSignalRestore() {
  if (!saved_ || saved_->slot < 0) return;
  RawSlot& slot = g_slots[saved_->slot];
  // A program that places every row itself is stopped anywhere on its
  // screen: the shell's prompt gets the blanked last row.
  std::string seq = keepStatusRows ? RestoreSequence(rows_, rows_ - 1)
                                   : "\x1b[r" + Csi(rows_, 1, 'H') + "\x1b[2K";
  slot.restoreLength = 0;
  std::memcpy(slot.restore, seq.data(), std::min(seq.size(), sizeof slot.restore));
  slot.restoreLength = sig_atomic_t(std::min(seq.size(), sizeof slot.restore));
}

bool Console::ReadMore(int waitMs) {
  FlushGathered();
  if (!keyboard_ || inFd_ < 0) return false;
  pollfd p = {inFd_, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, waitMs);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  if (!(p.revents & POLLIN)) {
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) keyboard_ = false;
    return false;
  }
  char buffer[256];
  ssize_t got;
  do {
    got = ::read(inFd_, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    pending_.append(buffer, size_t(got));
    return true;
  }
  if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) keyboard_ = false;  // input ended
  return false;
}

void Console::FillKeys() {
  while (pending_.size() < 4096 && ReadMore(0)) {
  }
}

void Console::DecodeKeys() {
  while (!pending_.empty()) {
    unsigned char c = static_cast<unsigned char>(pending_[0]);
    if (c != 27) {
      pending_.erase(0, 1);
      Key key;
      key.ch = (c == 127 && raw_) ? 8 : c;
      keys_.push_back(key);
      continue;
    }
    Match m = MatchEscape(pending_);
    if (m.kind == Match::Partial) {
      if (ReadMore(ESCAPE_WAIT_MS)) continue;
      m.kind = Match::LoneEsc;
    }
    if (m.kind == Match::LoneEsc) {
      pending_.erase(0, 1);
      Key key;
      key.ch = 27;
      keys_.push_back(key);
      continue;
    }
    pending_.erase(0, m.length);
    if (m.kind == Match::Ignore) continue;
    if (m.scan == SCAN_F10 && trapF10) {
      f10Pressed = true;
      continue;
    }
    if (m.scan == SCAN_INS) insertState = !insertState;
    Key key;
    key.scan = m.scan;
    key.extended = true;
    keys_.push_back(key);
  }
}

bool Console::KeyWaiting() {
  FlushGathered();
  FollowResize();
  FillKeys();
  DecodeKeys();
  return !keys_.empty();
}

bool Console::ReadKey(Key& key) {
  if (!KeyWaiting()) return false;
  key = keys_.front();
  keys_.pop_front();
  return true;
}

void RestoreAllConsoles() {
  for (RawSlot& slot : g_slots) {
    if (!slot.active) continue;
    if (slot.inFd >= 0) tcsetattr(slot.inFd, TCSANOW, &slot.original);
    if (slot.outFd >= 0 && slot.restoreLength > 0) {
      ssize_t ignored = ::write(slot.outFd, slot.restore, size_t(slot.restoreLength));
      if (slot.cursorChanged) ignored = ::write(slot.outFd, RESET_CURSOR, sizeof RESET_CURSOR - 1);
      (void)ignored;
    }
    slot.active = 0;
  }
}

void DeferHangUpSignals(bool sighup, bool sigterm) {
  g_deferHangUp = sighup ? 1 : 0;
  g_deferTerm = sigterm ? 1 : 0;
  // A signal noted while it was deferred and no longer is ends the program
  // now, as it would have on arrival.
  int noted = g_hangUpSignal;
  if ((noted == SIGTERM && !sigterm) || (noted == SIGHUP && !sighup)) {
    g_hangUpSignal = 0;
    EndBySignal(noted);
  }
}

int HangUpSignal() {
  return g_hangUpSignal;
}

void InstallTerminationHandlers(void (*onSignal)(int)) {
  g_onSignal = onSignal;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = TerminationHandler;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}

}  // namespace platform

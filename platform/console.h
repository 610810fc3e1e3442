// The local console: the sysop's screen and keyboard on a terminal.
//
// Output is ANSI/VT100. Rows 1 to 23 scroll; rows 24 and 25 are the status
// area in bright yellow. The keyboard is read in raw mode, restored on every
// way out (normal end, fatal error, SIGTERM, SIGHUP). Escape sequences are
// decoded into extended keys carrying PC scan codes. F10 only raises a flag.
//
// The keyboard: a terminal is put into raw mode; a pipe or socket (a
// supervisor or a test feeding keys) is read as it is; anything else
// (no descriptor, /dev/null, a file) gives no keyboard. The end of a piped
// keyboard's input leaves the console without a keyboard.
//
// The screen: the programs address an 80 x 25 screen whose rows 24 and 25
// are the status area. On a terminal the console fits that to the
// terminal's real size, read at Open() and again after SIGWINCH: the status
// rows are the terminal's last two rows (rows 24 and 25 name them), the
// scroll region is every row above them, and Clear() sets it. Close() puts
// the terminal back: whole screen scrolling, status rows blank, the cursor
// at the start of a fresh line. Other screens (a pipe, a file) count as
// 80 x 25 and get only the clear and home sequences. A program that sets
// keepStatusRows false places every row itself: no scroll region, rows as
// the terminal counts them, and Close() leaves its screen as it is (a
// signal that ends it puts the cursor on the blanked last row). A program
// that changes the cursor (SetCursor) gets the terminal's own cursor back
// on every way out. CP437 bytes 128-255 are translated to UTF-8 only on a
// terminal whose locale (LC_ALL, LC_CTYPE, LANG) is UTF-8.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>

struct termios;

namespace platform {

// PC scan codes of the extended keys the programs know.
constexpr int SCAN_F1 = 59;
constexpr int SCAN_F10 = 68;
constexpr int SCAN_HOME = 71;
constexpr int SCAN_UP = 72;
constexpr int SCAN_PGUP = 73;
constexpr int SCAN_LEFT = 75;
constexpr int SCAN_RIGHT = 77;
constexpr int SCAN_END = 79;
constexpr int SCAN_DOWN = 80;
constexpr int SCAN_PGDN = 81;
constexpr int SCAN_INS = 82;
constexpr int SCAN_DEL = 83;

// Cursor looks: the PC's thin underline (scan lines 12-13) and its half
// block (7-13) shown as a terminal's underline and block cursors.
enum class CursorShape { Hidden, Underline, Block };

struct Key {
  int ch = 0;    // byte of a normal key (0 for an extended key)
  int scan = 0;  // scan code of an extended key
  bool extended = false;
};

class Console {
 public:
  Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  // inFd: the keyboard (-1: none; see above); outFd: the screen. When inFd
  // is a terminal it is put into raw mode until Close(). The console does
  // not own the descriptors: Close() leaves them open.
  void Open(int inFd = 0, int outFd = 1);
  void Close();  // restores the terminal; safe to call twice
  ~Console();

  bool HasKeyboard() const { return keyboard_; }
  int KeyboardFd() const { return keyboard_ ? inFd_ : -1; }

  // Writes bytes to the screen as they are (CP437 bytes may be translated
  // to UTF-8 when the terminal uses UTF-8). Tracks the cursor column.
  void Write(std::string_view bytes);
  // While gathering, what the console writes is kept and goes out in one
  // write when gathering ends, and also before the keyboard is looked at,
  // at Close and once a few KB have gathered: a long run of short lines
  // with nothing to wait for between them costs a few system calls, not
  // one each. The bytes are the same.
  void Gather(bool on);
  void Clear();  // clears the screen, cursor to row 1 col 1
  // 1-based; rows 24 and 25 are the status rows wherever the terminal has
  // them (with keepStatusRows; otherwise rows are the terminal's own).
  void GotoRowCol(int row, int col);
  int CursorColumn() const { return column_; }  // 1-based, tracked
  int CursorRow() const { return row_; }        // the terminal's own row
  int Rows() const { return rows_; }
  // A new blank row for the next line: the scroll region moves up by one
  // and the status rows stay (a taller terminal first fills its extra rows).
  void ScrollRegionUp();
  // false: Clear() leaves the whole screen one page, for a program that
  // places every row itself (no scrolling status area).
  bool keepStatusRows = true;

  // Hides the cursor or shows it with the given look.
  void SetCursor(CursorShape shape);
  void Bell();
  // The screen's size when it is a terminal; false otherwise.
  bool ScreenSize(int& rows, int& columns) const;
  // Draws the two status rows in bright yellow and puts the cursor back.
  void DrawStatus(std::string_view line1, std::string_view line2);

  // Keyboard, non-blocking. F10 is not returned as a key: it raises
  // f10Pressed instead (when trapF10 is set).
  bool KeyWaiting();
  bool ReadKey(Key& key);  // false when no key is waiting
  bool trapF10 = true;
  bool f10Pressed = false;
  // The keyboard's insert state, switched by every Ins key read, as the PC
  // keyboard keeps it.
  bool insertState = false;

 private:
  void OpenKeyboard(int inFd);
  // Registers this console with the signal handlers' restore (keyboardFd
  // -1: the screen only).
  void TakeSlot(int keyboardFd, const ::termios* original);
  void FillKeys();
  bool ReadMore(int waitMs);
  void DecodeKeys();
  void Put(std::string_view bytes);
  void FlushGathered();  // writes what was gathered; gathering goes on
  void Track(unsigned char c);
  int RegionBottom() const { return keepStatusRows ? rows_ - 2 : rows_; }
  int ScreenRow(int row) const;  // a row of the 25-row screen on this one
  std::string StatusRows() const;
  void FollowResize();         // acts on a SIGWINCH since the last call
  void UpdateSignalRestore();  // what a signal handler writes to the screen
  int inFd_ = -1, outFd_ = 1;
  bool keyboard_ = false;
  bool raw_ = false;
  bool utf8_ = false;
  int row_ = 1, column_ = 1;
  int rows_ = 25, columns_ = 80;
  int seenResizes_ = 0;
  bool screenTty_ = false;
  bool statusDrawn_ = false;
  bool cursorChanged_ = false;
  bool gathering_ = false;
  std::string gathered_;
  std::string status1_, status2_;
  std::string pending_;   // undecoded keyboard bytes
  std::deque<Key> keys_;  // decoded keys not yet read
  // Escape sequence being written to the screen (it moves no column).
  std::string escape_;
  int savedRow_ = 1, savedColumn_ = 1;
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// Restores every console put into raw mode (used by signal handlers).
void RestoreAllConsoles();

// Installs SIGTERM/SIGHUP/SIGINT handlers that restore the terminal and end
// the program; `onSignal` (may be null) runs first, async-signal-safe only.
void InstallTerminationHandlers(void (*onSignal)(int) = nullptr);

// Hang-up signals the program handles at its own safe points: while SIGHUP
// (or SIGTERM) is deferred, its handler only notes it (HangUpSignal) and the
// program goes on. Ending a deferral while that signal is noted ends the
// program as the handler would have done on its arrival.
void DeferHangUpSignals(bool sighup, bool sigterm);
// The first deferred hang-up signal that arrived, or 0.
int HangUpSignal();

}  // namespace platform

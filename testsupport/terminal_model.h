// A terminal as the sysop sees it, for tests of the local screen: bytes go
// into a libvterm screen of a given size and its rows, colours and cursor
// are read back. Include only where libvterm is found (KORVEX_HAVE_VTERM).
#pragma once

#include <vterm.h>

#include <string>

namespace testsupport {

struct TerminalModel {
  int rows, columns;
  VTerm* vt;
  VTermScreen* screen;

  TerminalModel(int rows_ = 25, int columns_ = 80)
      : rows(rows_), columns(columns_), vt(vterm_new(rows_, columns_)) {
    vterm_set_utf8(vt, 0);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~TerminalModel() { vterm_free(vt); }
  TerminalModel(const TerminalModel&) = delete;
  TerminalModel& operator=(const TerminalModel&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
  void Resize(int rows_, int columns_) {
    rows = rows_;
    columns = columns_;
    vterm_set_size(vt, rows, columns);
  }

  VTermScreenCell Cell(int row, int column) const {  // 1-based
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  // The text of a row without its trailing blanks.
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= columns; ++column) {
      uint32_t ch = Cell(row, column).chars[0];
      text += ch == 0 ? ' ' : static_cast<char>(ch);
    }
    return text.erase(text.find_last_not_of(' ') + 1);
  }
  // PC colour number 0 to 15 of a cell's foreground (8 and above: bright),
  // -1 for the terminal's default colour.
  int Foreground(int row, int column) const {
    static constexpr int PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    VTermScreenCell cell = Cell(row, column);
    if (!VTERM_COLOR_IS_INDEXED(&cell.fg) || cell.fg.indexed.idx > 7) return -1;
    return PC_COLOUR[cell.fg.indexed.idx] + (cell.attrs.bold ? 8 : 0);
  }
  VTermPos Cursor() const {  // 0-based, as libvterm counts
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &position);
    return position;
  }
};

}  // namespace testsupport

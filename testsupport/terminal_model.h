// A terminal model (libvterm) for tests that check a screen as a real
// terminal shows it: bytes in, cells, rows, colours and the cursor out;
// 25 x 80 unless given another size. Header only; a test that includes it
// links libvterm.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>

namespace testsupport {

struct TerminalModel {
  static constexpr int ROWS = 25, COLUMNS = 80;
  int rows, columns;
  VTerm* vt;
  VTermScreen* screen = nullptr;
  // utf8: the bytes are UTF-8 (else each byte is one character).
  TerminalModel(int rows_, int columns_, bool utf8 = false)
      : rows(rows_), columns(columns_), vt(vterm_new(rows_, columns_)) {
    vterm_set_utf8(vt, utf8 ? 1 : 0);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  explicit TerminalModel(bool utf8 = false) : TerminalModel(ROWS, COLUMNS, utf8) {}
  ~TerminalModel() { vterm_free(vt); }
  TerminalModel(const TerminalModel&) = delete;
  TerminalModel& operator=(const TerminalModel&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
  // The terminal window gets a new size, as when the sysop resizes it.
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
  // The text of a row without its trailing blanks, in UTF-8.
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= columns; ++column) {
      uint32_t ch = Cell(row, column).chars[0];
      if (ch == 0) ch = ' ';
      if (ch < 0x80) {
        text += static_cast<char>(ch);
      } else if (ch < 0x800) {
        text += static_cast<char>(0xC0 | (ch >> 6));
        text += static_cast<char>(0x80 | (ch & 0x3F));
      } else {
        text += static_cast<char>(0xE0 | (ch >> 12));
        text += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (ch & 0x3F));
      }
    }
    return text.erase(text.find_last_not_of(' ') + 1);
  }
  // PC colour number 0 to 15 of a cell's foreground (8 and above: bright),
  // from the terminal's colour index (black, red, green, yellow, blue,
  // magenta, cyan, white); -1 for the terminal's default colour.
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

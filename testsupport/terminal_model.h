// A 25 x 80 terminal model (libvterm) for tests that check a screen as a
// real terminal shows it: bytes in, cells, rows, colours and the cursor out.
// Header only; a test that includes it links libvterm.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>

namespace testsupport {

struct TerminalModel {
  static constexpr int ROWS = 25, COLUMNS = 80;
  VTerm* vt = vterm_new(ROWS, COLUMNS);
  VTermScreen* screen = nullptr;
  // utf8: the bytes are UTF-8 (else each byte is one character).
  explicit TerminalModel(bool utf8 = false) {
    vterm_set_utf8(vt, utf8 ? 1 : 0);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~TerminalModel() { vterm_free(vt); }
  TerminalModel(const TerminalModel&) = delete;
  TerminalModel& operator=(const TerminalModel&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }

  VTermScreenCell Cell(int row, int column) {  // 1-based
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  // The text of a row without its trailing blanks, in UTF-8.
  std::string Row(int row) {
    std::string text;
    for (int column = 1; column <= COLUMNS; ++column) {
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
  // magenta, cyan, white).
  int Foreground(int row, int column) {
    static constexpr int PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    VTermScreenCell cell = Cell(row, column);
    if (!VTERM_COLOR_IS_INDEXED(&cell.fg) || cell.fg.indexed.idx > 7) return -1;
    return PC_COLOUR[cell.fg.indexed.idx] + (cell.attrs.bold ? 8 : 0);
  }
  VTermPos Cursor() {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &position);
    return position;
  }
};

}  // namespace testsupport

// The field editor: the text with its cursor, insert and overwrite mode,
// the cursor keys, Backspace, Del and ESC.
#include "sysmgr/field_editor.h"

namespace sysmgr {

namespace {

constexpr char FILL = char(176);  // the PC's light shade: the field's free room
constexpr int CLEARED_WIDTH = 42;

struct Field {
  int row, column, maximum;
  std::string text;
  int p = 1;  // cursor position in the text, from 1
  bool insert = false;
};

void ShowField(SystemManager& s, const Field& f) {
  s.console->SetCursor(platform::CursorShape::Hidden);
  PutAt(s, f.row, f.column, f.text + std::string(size_t(f.maximum) - f.text.size(), FILL));
  s.console->GotoRowCol(f.row, f.column + f.p - 1);
  s.console->SetCursor(f.insert ? platform::CursorShape::Underline : platform::CursorShape::Block);
}

void MoveByScan(Field& f, int scan) {
  int length = int(f.text.size());
  switch (scan) {
    case platform::SCAN_LEFT:
      if (f.p > 1) --f.p;
      break;
    case platform::SCAN_RIGHT:
      if (f.p < length + 1) ++f.p;
      break;
    case platform::SCAN_END:
      f.p = length + 1 > f.maximum ? f.maximum : length + 1;
      break;
    case platform::SCAN_HOME:
      f.p = 1;
      break;
    case platform::SCAN_INS:
      f.insert = !f.insert;
      break;
    case platform::SCAN_DEL:
      if (f.p <= length) f.text.erase(size_t(f.p - 1), 1);
      break;
    default:
      break;
  }
}

void TypeCharacter(SystemManager& s, Field& f, char ch) {
  if (int(f.text.size()) >= f.maximum) {
    s.console->Bell();
    return;
  }
  size_t at = size_t(f.p - 1);
  if (f.insert || at >= f.text.size())
    f.text.insert(at, 1, ch);
  else
    f.text[at] = ch;
  ++f.p;
}

}  // namespace

std::string FieldEditor(SystemManager& s, int row, int column, int maximum) {
  Field f{row, column, maximum, "", 1, s.console->insertState};
  for (;;) {
    ShowField(s, f);
    platform::Key key = WaitForRawKey(s);
    if (key.extended) {
      MoveByScan(f, key.scan);
      continue;
    }
    switch (key.ch) {
      case '\r':
      case '\n':
        return f.text;
      case 27:
        if (f.text.empty()) return f.text;
        f.text.clear();
        PutAt(s, row, column, std::string(CLEARED_WIDTH, ' '));
        f.p = 1;
        break;
      case 8:
        if (f.p > 1) {
          f.text.erase(size_t(f.p - 2), 1);
          --f.p;
        }
        break;
      default:
        // Other control keys would put cursor-moving bytes into the record.
        if (key.ch >= 32 && key.ch != 127) TypeCharacter(s, f, char(key.ch));
        break;
    }
  }
}

}  // namespace sysmgr

// Screen, keyboard and record helpers shared by KXSYSM's screens.
#include "sysmgr/system_manager.h"

#include <cctype>
#include <exception>

namespace sysmgr {

namespace {

// A byte that would move the cursor or start a sequence shows as a blank.
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    // The cast keeps bytes of 128 and above out of the test below; as a signed char they would be
    // negative and be blanked as well.
    auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) ch = ' ';
  }
  return out;
}

// How often a screen's key wait looks at the terminal's size.
constexpr double RESIZE_CHECK_SECONDS = 0.5;

SysmKey UpperKey(const platform::Key& key) {
  SysmKey k;
  k.extended = key.extended;
  k.scan = key.scan;
  // An extended key gets character 0, so a comparison with a letter cannot match it; such a key is
  // told apart by its scan code.
  k.ch = key.extended ? 0 : std::toupper(key.ch);
  return k;
}

bool SizeChanged(SystemManager& s) {
  int rows = 0, columns = 0;
  // A drawnRows of 0 means that no size has been measured yet, so there is nothing to compare
  // with.
  if (s.drawnRows == 0 || !s.console->ScreenSize(rows, columns)) return false;
  return rows != s.drawnRows || columns != s.drawnColumns;
}

}  // namespace

void PutAt(SystemManager& s, int row, int column, std::string_view text) {
  s.console->GotoRowCol(row, column);
  PutText(s, text);
}

void PutText(SystemManager& s, std::string_view text) {
  // Columns count from 1: with 80 columns and the cursor at 75, six characters still fit (75 to
  // 80). Longer text is cut there instead of wrapping into the next row.
  int room = SCREEN_COLUMNS + 1 - s.console->CursorColumn();
  if (room < 0) room = 0;
  if (text.size() > size_t(room)) text = text.substr(0, size_t(room));
  s.console->Write(Printable(text));
}

platform::Key WaitForRawKey(SystemManager& s) {
  platform::Key key;
  for (;;) {
    // Reading comes before the keyboard test, so keys already waiting are still delivered before a
    // lost keyboard ends the run.
    if (s.console->ReadKey(key)) return key;
    if (!s.console->HasKeyboard()) EndProgram(s);
    s.clock->WaitReadable({s.console->KeyboardFd()}, 60);
  }
}

SysmKey WaitForKey(SystemManager& s) {
  return UpperKey(WaitForRawKey(s));
}

SysmKey WaitForScreenKey(SystemManager& s, void (*draw)(SystemManager&)) {
  platform::Key key;
  for (;;) {
    if (s.console->ReadKey(key)) {
      SysmKey k = UpperKey(key);
      // While the size message is showing, keys are dropped, except that X ends the run; the
      // caller never acts on a screen the sysop cannot see.
      if (s.screenFits) return k;
      if (!k.extended && k.ch == 'X') EndProgram(s);
      continue;
    }
    if (!s.console->HasKeyboard()) EndProgram(s);
    // MeasureScreen stores the new size even when it is too small, so its message is written once
    // per change and not at each check. The caller's screen is drawn again only when it fits.
    if (SizeChanged(s) && MeasureScreen(s)) {
      s.console->Clear();
      draw(s);
    }
    s.clock->WaitReadable({s.console->KeyboardFd()}, RESIZE_CHECK_SECONDS);
  }
}

bool MeasureScreen(SystemManager& s) {
  int rows = 0, columns = 0;
  // Without a size to measure, the screen counts as fitting and the drawn size stays as it was.
  if (!s.console->ScreenSize(rows, columns)) return s.screenFits = true;
  s.drawnRows = rows;
  s.drawnColumns = columns;
  s.screenFits = rows >= SCREEN_ROWS && columns >= SCREEN_COLUMNS;
  if (!s.screenFits) {
    s.console->Clear();
    s.console->Write(ScreenSizeMessage(rows, columns));
  }
  return s.screenFits;
}

std::string ScreenSizeMessage(int rows, int columns) {
  return "KXSYSM needs a screen of at least 80 x 24 characters; this one is " +
         std::to_string(columns) + " x " + std::to_string(rows) + ".";
}

void WaitOrKey(SystemManager& s, double seconds, bool discardPending) {
  platform::Key key;
  if (discardPending) {
    while (s.console->ReadKey(key)) {
    }
  }
  double start = s.clock->SecondsSinceMidnight();
  for (;;) {
    if (s.console->ReadKey(key)) return;
    double passed = s.clock->SecondsSinceMidnight() - start;
    // The clock restarts at midnight: from 86399 to 1 gives -86398, and adding 86400 makes it 2
    // seconds.
    if (passed < 0) passed += 86400;  // past midnight
    if (passed >= seconds) return;
    if (!s.console->HasKeyboard()) {
      s.clock->Sleep(seconds - passed);
      return;
    }
    s.clock->WaitReadable({s.console->KeyboardFd()}, seconds - passed);
  }
}

// Does not return: SysmExit unwinds to main, so callers need no code after it.
void EndProgram(SystemManager& s) {
  s.console->Write("\r\n\r\n");
  try {
    s.userFile.Close();
  } catch (const std::exception&) {
    // Every change was written when it was made; nothing is left to lose.
  }
  // The shell's prompt comes on row 24: the key help there is blanked so
  // none of it is left beside the prompt. Closing the console (in main)
  // shows the terminal's own cursor again.
  PutAt(s, SCREEN_ROWS, 1, std::string(SCREEN_COLUMNS - 1, ' '));
  s.console->GotoRowCol(SCREEN_ROWS, 1);
  throw SysmExit{};
}

void FollowReplacedUserFile(SystemManager& s) {
  if (s.userFile.StillAtPath()) return;
  platform::DosFile reopened = platform::DosFile::Open(s.userFilePath, platform::Access::ReadWrite,
                                                       platform::Sharing::Compatible);
  // The new file is read and checked before it replaces the old one; if that throws, the open file
  // and its header still belong together.
  userfile::UserFileHeader header = userfile::ReadUserFileHeader(reopened);
  userfile::CheckUserFileHeader(header, reopened.Size());
  s.userFile = std::move(reopened);
  s.header = header;
}

void ReadRecord(SystemManager& s, int n) {
  FollowReplacedUserFile(s);
  // Both parts are read into locals first, so a failed read leaves the current record number,
  // settings and map unchanged.
  userfile::UserSettings settings = userfile::ReadUserRecord(s.userFile, s.header, n);
  std::vector<uint8_t> map = userfile::ReadConferenceMap(s.userFile, s.header, n);
  s.currentRecord = n;
  s.settings = std::move(settings);
  s.conferenceMap = std::move(map);
}

void ReadCurrentRecord(SystemManager& s) {
  ReadRecord(s, s.currentRecord);
}

// Reading stops at the first character that is not a digit: "12x" gives 12, and a text without
// digits gives 0. Only a value outside -32768 to 32767 gives no result.
std::optional<int16_t> DecimalValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Tested at each digit, so a long row of digits cannot overflow. 32768 itself passes here
    // because "-32768" is valid; without the minus it is refused below.
    if (value > 32768) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 32767) return std::nullopt;
  return int16_t(value);
}

}  // namespace sysmgr

// KXSYSM's run: the sysop's console, the directories it found, the board's
// conference names, KORVEX.USR held open, and the record on the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "userfile/user_file.h"

namespace sysmgr {

constexpr int SCREEN_ROWS = 24;
constexpr int SCREEN_COLUMNS = 80;
constexpr int PROMPT_ROW = 22;
constexpr int CONFERENCE_NAME_WIDTH = 12;

struct SystemManager {
  platform::Console* console = nullptr;
  platform::Clock* clock = nullptr;

  std::string configPath;
  std::string pcbDir;
  std::string userDir;
  // Names of conferences 0 to the highest the board's conference file
  // holds (at most 500), 12 characters each.
  std::vector<std::string> conferenceNames;

  platform::DosFile userFile;
  std::string userFilePath;
  userfile::UserFileHeader header;
  int currentRecord = 1;
  // The terminal's size the screen was last drawn for (0: not a terminal,
  // nothing to follow), and whether it held the whole screen.
  int drawnRows = 0, drawnColumns = 0;
  bool screenFits = true;
  userfile::UserSettings settings;
  std::vector<uint8_t> conferenceMap;
};

// Thrown to end the run; main restores the terminal and exits with 0.
struct SysmExit {};

// A key as the editor reads it: an ordinary key's character upper-cased, or
// an extended key's scan code.
struct SysmKey {
  int ch = 0;
  int scan = 0;
  bool extended = false;
  bool IsPgUp() const {
    return (extended && scan == platform::SCAN_PGUP) || (!extended && ch == '9');
  }
  bool IsPgDn() const {
    return (extended && scan == platform::SCAN_PGDN) || (!extended && ch == '3');
  }
};

// Writes text at (row, column), cut at the screen's right edge so nothing
// wraps onto the next row; control bytes from a damaged file show as blanks.
void PutAt(SystemManager& s, int row, int column, std::string_view text);
// Writes text at the cursor, with the same care.
void PutText(SystemManager& s, std::string_view text);

// Waits for the next key, as typed (not upper-cased). A keyboard that is
// gone ends the run.
platform::Key WaitForRawKey(SystemManager& s);
// Waits for the next key, upper-cased.
SysmKey WaitForKey(SystemManager& s);
// The key wait of a screen's key loop, upper-cased. When the terminal's
// size changes, the screen is drawn again by `draw` on a cleared screen, or
// the size message shown while it is smaller than 80 x 24; meanwhile X ends
// the run and every other key is passed over.
SysmKey WaitForScreenKey(SystemManager& s, void (*draw)(SystemManager&));

// Notes the terminal's size the screen is drawn for; false (and the size
// message on a cleared screen) when it is smaller than 80 x 24.
bool MeasureScreen(SystemManager& s);
// The message for a terminal smaller than 80 x 24.
std::string ScreenSizeMessage(int rows, int columns);
// Waits up to `seconds`; a key ends the wait early and is used up. With
// `discardPending`, keys typed before the wait are dropped first.
void WaitOrKey(SystemManager& s, double seconds, bool discardPending);

// Ends the run the way X does: two empty lines, files closed, the cursor
// shown on row 24 column 1 of a blanked row (where the shell's prompt comes).
[[noreturn]] void EndProgram(SystemManager& s);

// Reads record n's fixed part and map; only when both were read does n
// become the current record.
// KXADD and KXDEL replace KORVEX.USR with a new file: once that has
// happened, the file is opened again by its name (and its header checked),
// so that what is read and written is the new file's.
void FollowReplacedUserFile(SystemManager& s);

void ReadRecord(SystemManager& s, int n);
// Reads the current record again.
void ReadCurrentRecord(SystemManager& s);

// The decimal value of an answer as a 16-bit number: leading blanks skipped,
// an optional "-", then digits; text that does not start with a number is 0.
// A value outside the 16-bit range gives no value.
std::optional<int16_t> DecimalValue(std::string_view text);

}  // namespace sysmgr

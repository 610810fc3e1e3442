// The exclusion test and the exclusion list editor.
#include "door/packet/exclusions.h"

#include <string>

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/watchdog.h"
#include "platform/bytes.h"
#include "platform/paths.h"

namespace {

using userfile::EXCLUSION_SLOTS;

// How long an addition waits for another node's addition to KORVEX.BAN.
constexpr double BAN_LOCK_SECONDS = 2;

// A time-out at any of the editor's questions ends the session.
bool TimedOut(Door& door, int16_t length) {
  if (length != -1) return false;
  KeyboardTimeoutPath(door);
  return true;  // only when an ending is already under way
}

void ShowList(Door& door) {
  const userfile::UserSettings& s = door.user.settings;
  Print(door, "\r\n   Exclusion List for " + door.session.callerName + "\r\n");
  Print(door, "You currently have" + NumberWithBlank(s.exclusionCount) +
                  " subjects/users excluded\r\n\r\n");
  for (int i = 1; i <= s.exclusionCount; ++i)
    Print(door, "   " + NumberWithBlank(i) + ".  " + door.user.exclusions[size_t(i - 1)].text);
  Print(door, door.catalogue.Entry(TXT_EXCLUSION_MENU));
  Print(door, door.catalogue.Entry(TXT_EXCLUSION_CHOICE_PROMPT));
}

// Every entry in use gives its record back for the next additions.
void ClearList(Door& door) {
  userfile::UserSettings& s = door.user.settings;
  for (int i = 0; i < s.exclusionCount; ++i) {
    int16_t& slot = s.exclusionEntries[size_t(i)];
    if (slot > 0) slot = int16_t(-slot);
  }
  s.exclusionCount = 0;
  door.user.exclusions.fill(ExclusionEntry{0, std::string(BAN_TEXT_WIDTH, ' ')});
}

void AddEntry(Door& door, platform::DosFile& file) {
  userfile::UserSettings& s = door.user.settings;
  if (s.exclusionCount > EXCLUSION_SLOTS - 1) {
    Print(door, door.catalogue.Entry(TXT_EXCLUSION_LIST_FULL) + "\r\n");
    door.clock->Sleep(1);
    return;
  }
  Print(door, "\r\nEnter New Exclusion: ;");
  std::string answer;
  int16_t length = BAN_TEXT_WIDTH;
  int16_t mode = door.terminal.wholeLineMode;
  door.terminal.wholeLineMode = -1;
  InputLine(door, answer, length);
  door.terminal.wholeLineMode = mode;
  if (TimedOut(door, length)) return;
  answer = platform::UpperAscii(answer.substr(0, BAN_TEXT_WIDTH));
  if (answer == "\r" || answer.find_first_not_of(' ') == std::string::npos) return;

  const size_t next = size_t(s.exclusionCount);
  int16_t mark = s.exclusionEntries[next];
  if (mark >= 0) mark = -1;  // a slot that names no free record gets a new one
  // A record given back in this session is still in use in the stored
  // settings: they are saved first, so that a session cut off after the
  // new text is written never shows it as the old entry.
  if (mark <= -2 && SavedRecordUsesExclusion(door.user, int16_t(-mark)))
    SaveUserSettings(door.user, door.config, DataAccessOf(door));
  int16_t record = WriteNewExclusion(file, mark, answer, DataAccessOf(door), BAN_LOCK_SECONDS);
  std::string text = answer;
  text.resize(BAN_TEXT_WIDTH, ' ');
  door.user.exclusions[next] = {record, text};
  s.exclusionEntries[next] = record;
  ++s.exclusionCount;
}

void DeleteEntry(Door& door) {
  userfile::UserSettings& s = door.user.settings;
  Print(door, "\r\nEnter Exclusion # to Delete: ;");
  std::string answer;
  int16_t length = 2;
  InputLine(door, answer, length);
  if (TimedOut(door, length)) return;
  bool digits = !answer.empty() && answer.find_first_not_of("0123456789") == std::string::npos;
  int k = digits ? std::stoi(answer) : 0;
  if (k < 1 || k > s.exclusionCount) {
    Print(door, "\r\nNumber not understood.");
  } else {
    int16_t r = s.exclusionEntries[size_t(k - 1)];
    for (int i = k; i < s.exclusionCount; ++i) {
      s.exclusionEntries[size_t(i - 1)] = s.exclusionEntries[size_t(i)];
      door.user.exclusions[size_t(i - 1)] = door.user.exclusions[size_t(i)];
    }
    const size_t last = size_t(s.exclusionCount - 1);
    s.exclusionEntries[last] = int16_t(r > 0 ? -r : -1);
    door.user.exclusions[last] = ExclusionEntry{0, std::string(BAN_TEXT_WIDTH, ' ')};
    --s.exclusionCount;
  }
  Print(door, "\r\n ");
}

}  // namespace

static_assert(size_t(BAN_TEXT_WIDTH) == MH_NAME_WIDTH);

bool IsExcluded(const ExclusionTable& table, int count, const MessageHeader& header) {
  const std::string_view from = Text(header.fromName);
  const std::string_view to = Text(header.toName);
  const std::string_view subject = Text(header.subject);
  for (int k = 0; k < count && k < EXCLUSION_SLOTS; ++k) {
    const std::string& text = table[size_t(k)].text;
    if (text.size() != size_t(BAN_TEXT_WIDTH)) continue;  // a record that could not be read
    if (text == from || text == to || text == subject) return true;
  }
  return false;
}

void EditExclusions(Door& door) {
  userfile::UserSettings& s = door.user.settings;
  s.exclusionCount = int16_t(ExclusionCount(s));
  platform::DosFile file = OpenExclusionFile(door.homeDir + BAN_FILE_NAME, DataAccessOf(door));
  for (;;) {
    ShowList(door);
    std::string key;
    int16_t length = 1;
    InputLine(door, key, length);
    if (TimedOut(door, length)) return;
    Print(door, "");
    key = platform::UpperAscii(key);
    if (key == "C") {
      ClearList(door);
    } else if (key == "A") {
      AddEntry(door, file);
    } else if (key == "D") {
      DeleteEntry(door);
    } else if (key == "Q") {
      return;
    } else {
      Print(door, "\r\nCommand Not understood.\r\n");
    }
  }
}

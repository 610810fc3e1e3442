// The conference screen over rows 9 to 21 of the main screen, and adding
// or dropping one conference of the user shown.
#include "sysmgr/conference_screen.h"

#include "platform/errors.h"
#include "platform/paths.h"
#include "sysmgr/editor_screen.h"
#include "sysmgr/field_editor.h"
#include "sysmgr/key_loop.h"

namespace sysmgr {

namespace {

// The list runs 4 entries a line from row 11; below row 21 lie the prompt
// and the key help, so a longer list is cut there rather than scroll the
// whole screen away.
constexpr int FIRST_LIST_ROW = 11;
constexpr int LAST_LIST_ROW = 21;
constexpr int ENTRIES_PER_LINE = 4;

enum class Change { Add, Drop };

std::string ConferenceName(const SystemManager& s, int c) {
  if (c >= 0 && size_t(c) < s.conferenceNames.size()) return s.conferenceNames[size_t(c)];
  return std::string(CONFERENCE_NAME_WIDTH, ' ');
}

void DrawConferenceList(SystemManager& s) {
  PutAt(s, 9, 1, std::string(78, ' '));
  PutAt(s, 9, 23, "(Messages Uploaded) Conference Name");
  for (int row = 10; row <= 20; ++row) PutAt(s, row, 1, std::string(75, ' '));
  PutAt(s, 23, 1, "[Esc]  Return to Prior Screen                  [PgDn] Next User ");
  PutAt(s, 24, 1, "[X]  Exit/Quit                                 [PgUp] Prior User");
  int shown = 0;
  int row = FIRST_LIST_ROW - 1;
  for (size_t c = 0; c < s.conferenceMap.size(); ++c) {
    if (!(s.conferenceMap[c] & 1)) continue;
    if (shown % ENTRIES_PER_LINE == 0) {
      if (++row > LAST_LIST_ROW) break;
      s.console->GotoRowCol(row, 1);
    }
    PutText(s, ReplyCountText(s.settings, int(c)) + ConferenceName(s, int(c)));
    ++shown;
  }
}

// The number after "#": blanks, then digits; anything else names nothing.
std::optional<int16_t> ConferenceNumber(const std::string& answer) {
  std::string rest = answer.substr(1);
  size_t first = rest.find_first_not_of(' ');
  if (first == std::string::npos || rest[first] < '0' || rest[first] > '9') return std::nullopt;
  return DecimalValue(rest);
}

// Sets or clears one conference in the user's map; the whole record goes
// back in one write, made from the record as the file holds it now (a door
// on another node may have changed it since it was shown).
void ApplyChange(SystemManager& s, int n, Change change) {
  FollowReplacedUserFile(s);
  s.settings = userfile::ReadUserRecord(s.userFile, s.header, s.currentRecord);
  s.conferenceMap = userfile::ReadConferenceMap(s.userFile, s.header, s.currentRecord);
  uint8_t& mode = s.conferenceMap[size_t(n)];
  if (change == Change::Add)
    mode = uint8_t((mode & 250) + 1);  // modes 2 and 4 cleared, selected; 2 stays
  else
    mode = uint8_t(mode & ~7);
  userfile::WriteUserRecordAndMap(s.userFile, s.header, s.currentRecord, s.settings,
                                  s.conferenceMap);
}

void AddOrDrop(SystemManager& s, Change change) {
  PutAt(s, PROMPT_ROW, 1,
        change == Change::Add ? "Enter Conference #/Name to Add (#'s begin with # - #12): "
                              : "Enter Conference #/Name to Drop (#'s begin with # - #12): ");
  std::string answer = FieldEditor(s, PROMPT_ROW, 59, 13);
  if (answer.empty() || answer[0] != '#') answer = ResolveConferenceName(s, answer);
  if (answer.empty()) {
    ShowPromptNameCounters(s);
    return;
  }
  std::optional<int16_t> n = ConferenceNumber(answer);
  if (n && *n >= 0 && *n <= s.header.highestConference && size_t(*n) < s.conferenceMap.size())
    ApplyChange(s, *n, change);
  ShowPromptNameCounters(s);
  DrawConferenceList(s);
}

// One key of the conference screen; false when ESC leaves it.
bool ActOnKey(SystemManager& s, const SysmKey& key) {
  if (key.IsPgUp() || key.IsPgDn()) {
    MoveToRecord(s, key.IsPgUp() ? -1 : 1);
    ShowPromptNameCounters(s);
    DrawConferenceList(s);
    return true;
  }
  if (key.extended) return true;
  if (EditCounter(s, key.ch)) {
    ShowPromptNameCounters(s);
    return true;
  }
  switch (key.ch) {
    case 'A':
      AddOrDrop(s, Change::Add);
      break;
    case 'D':
      AddOrDrop(s, Change::Drop);
      break;
    case 'X':
      EndProgram(s);
    case 27:
      DrawEditorScreen(s);
      ShowRecord(s);
      return false;
    default:
      break;
  }
  return true;
}

void DrawWholeScreen(SystemManager& s) {
  DrawEditorScreen(s);
  ShowRecord(s);
  DrawConferenceList(s);
}

}  // namespace

void ConferenceScreen(SystemManager& s) {
  DrawConferenceList(s);
  for (;;) {
    SysmKey key = WaitForScreenKey(s, DrawWholeScreen);
    try {
      if (!ActOnKey(s, key)) return;
    } catch (const platform::DosError& e) {
      ReportFileError(s, e.what());
      ShowPromptNameCounters(s);
      DrawConferenceList(s);
    }
  }
}

std::string ResolveConferenceName(SystemManager& s, const std::string& answer) {
  std::string wanted = platform::TrimTrailingBlanks(platform::UpperAscii(answer));
  if (wanted.empty()) return "";
  // Only conferences both the map and the board's file hold can match.
  size_t end = s.conferenceNames.size();
  if (s.header.highestConference < 0) end = 0;
  if (end > size_t(s.header.highestConference) + 1) end = size_t(s.header.highestConference) + 1;
  for (size_t c = 0; c < end; ++c) {
    if (platform::TrimTrailingBlanks(platform::UpperAscii(s.conferenceNames[c])) == wanted)
      return "#" + platform::NumberWithBlank(int(c));
  }
  s.console->Bell();
  return "";
}

std::string ReplyCountText(const userfile::UserSettings& settings, int conference) {
  for (int i = 0; i < userfile::UPLOAD_SLOTS; ++i) {
    if (settings.uploadConferences[size_t(i)] == conference &&
        settings.uploadCounts[size_t(i)] >= 0) {
      std::string text = "    (" + platform::NumberWithBlank(settings.uploadCounts[size_t(i)]);
      return text.substr(text.size() - 5) + ") ";
    }
  }
  return "   (0) ";
}

}  // namespace sysmgr

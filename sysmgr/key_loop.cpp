// The main key loop: paging, the counters, date, time, protocol, the eight
// option switches, the packet size limit, the name search and the
// conference screen. Every change is written to KORVEX.USR at once.
#include "sysmgr/key_loop.h"

#include "platform/errors.h"
#include "platform/paths.h"
#include "sysmgr/conference_screen.h"
#include "sysmgr/editor_screen.h"
#include "sysmgr/field_editor.h"

namespace sysmgr {

namespace {

using userfile::UserSettings;

// Asks on the prompt row and edits the answer in a field on the same row.
std::string Ask(SystemManager& s, const std::string& prompt, int column, int maximum) {
  PutAt(s, PROMPT_ROW, 1, prompt);
  return FieldEditor(s, PROMPT_ROW, column, maximum);
}

// Makes one change and writes it back. The fixed part is read again first,
// so a change a door on another node made since the record was shown stays.
template <typename Change>
void SaveChange(SystemManager& s, Change change) {
  s.settings = userfile::ReadUserRecord(s.userFile, s.header, s.currentRecord);
  change(s.settings);
  SaveFixedPart(s);
}

// A number typed at a prompt goes into its field; a value beyond the
// 16-bit range rings the bell and changes nothing.
void StoreNumber(SystemManager& s, const std::string& answer, int16_t UserSettings::*field) {
  std::optional<int16_t> value = DecimalValue(answer);
  if (!value) {
    s.console->Bell();
    return;
  }
  SaveChange(s, [&](UserSettings& u) { u.*field = *value; });
}

void ToggleOption(SystemManager& s, int16_t bit) {
  SaveChange(s, [bit](UserSettings& u) { u.optionFlags = int16_t(u.optionFlags ^ bit); });
  ShowRecord(s);
}

void EditProtocol(SystemManager& s) {
  PutAt(s, PROMPT_ROW, 1, "Enter New Protocol Character (Z,X,Y,etc) ");
  SysmKey key = WaitForKey(s);
  // ESC, a control key or a cursor key leaves the letter as it was.
  if (!key.extended && key.ch > 32 && key.ch < 127)
    SaveChange(s, [&key](UserSettings& u) { u.protocolLetter = char(key.ch); });
  ShowRecord(s);
}

void EditLastDate(SystemManager& s) {
  std::string answer = Ask(s, "Enter New Last Date in format MM-DD-YY: ", 43, 8);
  answer.resize(8, ' ');
  SaveChange(s, [&answer](UserSettings& u) { u.lastDate = answer; });
  ShowRecord(s);
}

void EditLastTime(SystemManager& s) {
  std::string answer = Ask(s, "Enter New Last Time in format HH:MM ", 37, 5);
  answer.resize(5, ' ');
  SaveChange(s, [&answer](UserSettings& u) { u.lastTime = answer; });
  ShowRecord(s);
}

void EditMaxPacket(SystemManager& s) {
  std::string answer =
      Ask(s, "Enter Maximum size of MESSAGES.DAT Allowed in K (0 - Unlimited) ", 65, 4);
  StoreNumber(s, answer, &UserSettings::maxPacketK);
  ShowRecord(s);
}

// "!": finds a user by name; when there is none, shows the closest name.
void SearchUser(SystemManager& s) {
  std::string answer = platform::UpperAscii(Ask(s, "Search for whom: ", 18, 25));
  if (s.header.userCount <= 0) {
    s.console->Write("\r\nNo Users in Korvex.Usr = Aborting program");
    EndProgram(s);
  }
  userfile::UserLookup found;
  try {
    found = userfile::FindUser(s.userFile, s.header, answer);
  } catch (const platform::DosError& e) {
    // A damaged tree: the search stops, the record shown stays.
    ReportFileError(s, e.what());
    ShowRecord(s);
    return;
  }
  if (found.record != 0) {
    ReadRecord(s, found.record);
    ShowRecord(s);
    return;
  }
  PutAt(s, PROMPT_ROW, 1, "User Not Found, Closest match was " + found.closestName);
  WaitOrKey(s, 2, false);
  PutAt(s, PROMPT_ROW, 1, std::string(60, ' '));
  ShowRecord(s);
}

void ActOnKey(SystemManager& s, const SysmKey& key) {
  if (key.IsPgUp() || key.IsPgDn()) {
    MoveToRecord(s, key.IsPgUp() ? -1 : 1);
    ShowRecord(s);
    return;
  }
  // Other cursor and function keys have no meaning here.
  if (key.extended) return;
  if (EditCounter(s, key.ch)) {
    ShowRecord(s);
    return;
  }
  switch (key.ch) {
    case 'X':
    case 27:
      EndProgram(s);
    case 'P':
      EditProtocol(s);
      break;
    case 'L':
      ToggleOption(s, userfile::OPT_BULLETINS);
      break;
    case 'S':
      ToggleOption(s, userfile::OPT_NET_STATUS);
      break;
    case 'O':
      ToggleOption(s, userfile::OPT_OWN_MESSAGES);
      break;
    case 'W':
      ToggleOption(s, userfile::OPT_WELCOME);
      break;
    case 'G':
      ToggleOption(s, userfile::OPT_GOODBYE);
      break;
    case 'F':
      ToggleOption(s, userfile::OPT_NEW_FILES);
      break;
    case 'N':
      ToggleOption(s, userfile::OPT_NEWS);
      break;
    case 'Q':
      ToggleOption(s, userfile::OPT_QDELUXE);
      break;
    case 'D':
      EditLastDate(s);
      break;
    case 'T':
      EditLastTime(s);
      break;
    case 'M':
      EditMaxPacket(s);
      break;
    case 'C':
      ConferenceScreen(s);
      break;
    case '!':
      SearchUser(s);
      break;
    default:
      break;
  }
}

void DrawMainScreen(SystemManager& s) {
  DrawEditorScreen(s);
  ShowRecord(s);
}

}  // namespace

void MainKeyLoop(SystemManager& s) {
  if (s.screenFits) ShowRecord(s);
  for (;;) {
    SysmKey key = WaitForScreenKey(s, DrawMainScreen);
    try {
      ActOnKey(s, key);
    } catch (const platform::DosError& e) {
      ReportFileError(s, e.what());
      ShowRecord(s);
    }
  }
}

void MoveToRecord(SystemManager& s, int step) {
  int count = s.header.userCount;
  int next = s.currentRecord + step;
  if (next < 1) next = count;
  if (next > count) next = 1;
  ReadRecord(s, next);
}

bool EditCounter(SystemManager& s, int ch) {
  int16_t UserSettings::*field = nullptr;
  std::string answer;
  if (ch == '0') {
    answer = Ask(s, "Enter New number of Packet u/l's ", 35, 5);
    field = &UserSettings::packetsUploaded;
  } else if (ch == '1') {
    answer = Ask(s, "Enter New number of Messages U/l'ed", 38, 5);
    field = &UserSettings::messagesUploaded;
  } else if (ch == '2') {
    answer = Ask(s, "Enter New number of Packet D/l's", 35, 5);
    field = &UserSettings::packetsDownloaded;
  } else {
    return false;
  }
  if (!answer.empty()) StoreNumber(s, answer, field);
  return true;
}

void SaveFixedPart(SystemManager& s) {
  FollowReplacedUserFile(s);
  userfile::WriteUserRecord(s.userFile, s.header, s.currentRecord, s.settings);
}

void ReportFileError(SystemManager& s, const std::string& what) {
  PutAt(s, PROMPT_ROW, 1, std::string(75, ' '));
  PutAt(s, PROMPT_ROW, 1, what);
  WaitOrKey(s, 2, false);
  try {
    ReadCurrentRecord(s);
  } catch (const platform::DosError&) {
    // The record as last read stays on the screen.
  }
}

}  // namespace sysmgr

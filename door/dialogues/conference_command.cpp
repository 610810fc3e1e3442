// The conference selection dialogue.
#include "door/dialogues/conference_command.h"

#include <algorithm>
#include <cstdio>

#include "door/dialogues/dialogue_input.h"
#include "door/session/board_data.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/session_context.h"
#include "door/session/terminal_io.h"
#include "door/settings/force_list.h"
#include "platform/paths.h"

namespace {

constexpr int16_t PROMPT_LENGTH = 30;
constexpr int16_t POINTER_LENGTH = 10;
// Lies below 32767, so an accepted conference number survives the cast to int16_t in
// ConferencePrompt.
constexpr int HIGHEST_CONFERENCE_ANSWER = 30000;

const std::string& Entry(const Door& door, int n) {
  return door.catalogue.Entry(n);
}

// The remainder by 8 keeps bits 0 to 2 of the conference's byte, so a byte of 11 (8 + 3) reads as
// mode 3.
uint8_t ModeOf(const Door& door, int c) {
  return ConferenceByte(door, c) % 8;
}

// The mark of a conference's mode on the page.
std::string ModeMark(const Door& door, int c) {
  // Without YOURSONLY a mode other than 0 just means selected. With it, a mode that is none of the
  // three known ones, such as 7, shows no mark.
  uint8_t mode = ModeOf(door, c);
  if (!door.config.yoursOnly) return mode != 0 ? "* " : "  ";
  switch (mode) {
    case userfile::MODE_EVERY_MESSAGE:
      return "* ";
    case userfile::MODE_TO_CALLER:
      return "Y ";
    case userfile::MODE_TO_CALLER_OR_ALL:
      return "A ";
    default:
      return "  ";
  }
}

std::string EntryText(const Door& door, const ConferenceEntry& entry) {
  char number[16];
  // Right-aligns the number in four places ("  12") so the columns line up. The @X codes around
  // the parts set colours and take no room on the screen.
  std::snprintf(number, sizeof number, "%4d", int(entry.number));
  return "@X0D" + std::string(number) + "@X0E" + ModeMark(door, entry.number) + "@X0B" +
         entry.listName;
}

bool KeyWaiting(Door& door) {
  return door.terminal.console.KeyWaiting() || BytesWaiting(door.terminal);
}

std::string ConferenceName(const Door& door) {
  return platform::TrimTrailingBlanks(door.conference.current.name);
}

// Copies the pointer from the current record into the last-read table and then writes the table to
// USERS.SYS. The order matters: the file is written from the table, so current.lastRead must be
// set before the call.
void StorePointer(Door& door) {
  StoreLastRead(door.conference.current, door.lastRead);
  SaveLastReadTable(door);
}

// Reads a date and sets the pointer from it; the notice in between is the
// Reset dialogue's. False on a time-out.
bool PointerFromDate(Door& door, bool searchNotice) {
  Print(door, "\r\n" + Entry(door, TXT_DATE_PROMPT));
  std::string date;
  if (!Ask(door, date, POINTER_LENGTH)) return false;
  Print(door, searchNotice ? "\r\n" + Entry(door, TXT_SEARCHING_BY_DATE) : "");
  int16_t error = 0;
  // The error is not passed on: a date that can't be read leaves the pointer as it was, and the
  // result is still true. Storing the new pointer is left to the two callers.
  FindLastByDate(door, date, error);
  return true;
}

// Sorts the table by list name (answer A) or by conference number.
bool SortConferences(Door& door) {
  Print(door,
        "\r\n" + Entry(door, TXT_SORT_QUESTION) + "\r\n" + Entry(door, TXT_SORT_CHOICE_PROMPT));
  std::string answer;
  if (!Ask(door, answer, 1)) return false;
  std::vector<ConferenceEntry>& table = door.conference.table;
  if (answer == "A") {
    // The table itself is reordered, so the new order lasts until the next sort. Being stable, the
    // sort leaves entries with equal names in their previous order.
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) {
      return a.listName < b.listName;  // byte order, as unsigned characters
    });
  } else {
    std::stable_sort(table.begin(), table.end(),
                     [](const auto& a, const auto& b) { return a.number < b.number; });
  }
  Print(door, " ");
  return true;
}

// A conference not selected (or selected but no longer readable): select
// it, then ask for its pointer and mode.
bool JoinConference(Door& door, int16_t c) {
  // Works on the record ChangeConference has just loaded. True means the prompt goes on, also
  // after a refusal; false is kept for a time-out.
  CurrentConference& current = door.conference.current;
  if (current.present != 'X') {
    Print(door, "\r\n" + Entry(door, TXT_CONFERENCE_NOT_AVAILABLE) + "\r\n");
    return true;
  }
  if (!SelectConference(door, c)) return true;
  Print(door, "");
  BaseNumbers numbers = ReadBaseNumbers(door);
  Print(door, ConferenceName(door) + " conference:");
  // NumberWithBlank brings its own leading blank, so the line reads "1005 of  1020" with two
  // blanks before the second number.
  Print(door, Entry(door, TXT_YOUR_LAST_READ) + NumberWithBlank(current.lastRead) + " of " +
                  NumberWithBlank(numbers.high));
  Print(door,
        Entry(door, TXT_NEW_LAST_READ_PROMPT) + "\r\n" + Entry(door, TXT_NEW_LAST_READ_PROMPT_END));
  std::string answer;
  if (!Ask(door, answer, POINTER_LENGTH)) return false;
  if (answer == "D") {
    if (!PointerFromDate(door, false)) return false;
  } else {
    current.lastRead = NewPointerValue(answer, current.lastRead, numbers.high);
  }
  // Stored before the mode question, so a time-out there does not lose the new pointer.
  StorePointer(door);
  return AskConferenceMode(door, c);
}

// A selected conference the caller may read: drop it, or change its
// pointer and mode.
bool ResetConference(Door& door, int16_t c) {
  CurrentConference& current = door.conference.current;
  BaseNumbers numbers = ReadBaseNumbers(door);
  // Lowers the pointer in the current record alone. If the caller just presses Enter, nothing is
  // stored and USERS.SYS keeps the higher value. The check of numbers.read keeps a failed read
  // from setting the pointer.
  if (numbers.read && current.lastRead > numbers.high) current.lastRead = numbers.high;
  Print(door, "@X0EDropping/Resetting " + ConferenceName(door) + " conference:");
  Print(door, "Your High Message # is " + std::to_string(current.lastRead) + " of " +
                  std::to_string(numbers.high));
  if (door.config.yoursOnly) {
    Print(door, Entry(door, TXT_CONFERENCE_PACKS));
    uint8_t mode = ModeOf(door, c);
    Print(door, Entry(door, mode == userfile::MODE_TO_CALLER          ? TXT_PACKS_TO_CALLER
                            : mode == userfile::MODE_TO_CALLER_OR_ALL ? TXT_PACKS_TO_CALLER_OR_ALL
                                                                      : TXT_PACKS_EVERY_MESSAGE));
  }
  Print(door, Entry(door, TXT_CONFERENCE_POINTER_PROMPT));
  Print(door, Entry(door, TXT_CONFERENCE_POINTER_PROMPT_END));
  std::string answer;
  if (!Ask(door, answer, POINTER_LENGTH)) return false;
  // Drops leading blanks, so " -5" becomes "-5". For an answer of blanks alone the search gives
  // npos, which min cuts to the length, and the answer becomes empty.
  answer.erase(0, std::min(answer.size(), answer.find_first_not_of(' ')));

  if (answer == "X") {
    DropConference(door, c);
    // A drop is saved at once, whereas a newly joined conference waits for Q at the conference
    // prompt.
    SaveUserSettings(door.user, door.config, DataAccessOf(door));
    return true;
  }
  if (answer == "D") {
    if (!PointerFromDate(door, true)) return false;
    Print(door, Entry(door, TXT_POINTER_SET_TO) + std::to_string(current.lastRead));
    StorePointer(door);
    return AskConferenceMode(door, c);
  }
  if (answer != "\r") {
    current.lastRead = NewPointerValue(answer, current.lastRead, numbers.high);
    StorePointer(door);
  }
  if (!AskConferenceMode(door, c)) return false;
  Print(door, "");
  return true;
}

// Loads the record of conference c into conference.current, which both branches rely on. A
// selected conference the caller may no longer read goes to JoinConference, whose checks show the
// notice.
bool ChangeConference(Door& door, int16_t c) {
  LoadConference(door.conference, door.lastRead, c, door.errorPolicy);
  const CurrentConference& current = door.conference.current;
  bool available = current.present == 'X' && current.number == c &&
                   IsConferenceAvailable(door.conference.current, RightsOf(door.session));
  if (ModeOf(door, c) != 0 && available) return ResetConference(door, c);
  return JoinConference(door, c);
}

void NextPage(Door& door, ConferencePage& page) {
  int entries = int(door.conference.table.size());
  int perPage = page.entriesPerPage;
  // entriesPerPage is 0 while the list is not paged or no page has been shown yet; there is
  // nothing to turn then, and the division below needs a positive value.
  if (perPage <= 0) return;
  page.pageStart += perPage;
  // Past the end the list stays on its last page.
  if (page.pageStart > entries - 1) page.pageStart = std::max(0, (entries - 1) / perPage * perPage);
}

void PreviousPage(ConferencePage& page) {
  page.pageStart = std::max(0, page.pageStart - page.entriesPerPage);
}

// The conference prompt, until Q or a time-out.
void ConferencePrompt(Door& door, ConferencePage& page) {
  for (;;) {
    std::string answer;
    do {
      Print(door, Entry(door, TXT_CONFERENCE_PROMPT));
      Print(door, Entry(door, TXT_CONFERENCE_PROMPT_END));
      // A time-out returns without the two saves that Q makes below.
      if (!Ask(door, answer, PROMPT_LENGTH)) return;
    } while (answer.empty());

    // Q and S are matched by first letter, so "quit" and "sort" work too, while P and N must stand
    // alone. Enter arrives as "\r", which is why an empty answer just repeats the prompt.
    if (answer[0] == 'Q') {
      SaveUserSettings(door.user, door.config, DataAccessOf(door));
      SaveLastReadTable(door);
      Print(door, "");
      return;
    }
    if (answer == "\r") {
      Print(door, "");
      ShowConferencePage(door, page);
    } else if (answer[0] == 'S') {
      if (!SortConferences(door)) return;
      ShowConferencePage(door, page);
    } else if (answer == "P") {
      PreviousPage(page);
      ShowConferencePage(door, page);
    } else if (answer == "N") {
      NextPage(door, page);
      ShowConferencePage(door, page);
    } else {
      int c = ConferenceNumberOf(door, answer);
      // An answer that names no conference gives -1 and brings the prompt back without a notice.
      if (c >= 0 && !ChangeConference(door, int16_t(c))) return;
    }
  }
}

}  // namespace

void ConferencePageGeometry(int entries, ConferencePage& page) {
  // One column per ten entries, rounded up: 11 entries give 2 and 31 give 4, which is the most. An
  // empty table still gets one column, as the next division needs it.
  int columns = (entries + 9) / 10;
  if (columns == 0) columns = 1;
  if (columns > 3) columns = 4;
  int rows = entries / columns + (entries % columns != 0 ? 1 : 0);
  page.columns = columns;
  page.paged = rows > CONF_PAGE_LIMIT;
  if (page.paged) {
    // Here rows is still the full height and a page shows 11 lines, so this is rows / 11 rounded
    // up: 45 entries in 4 columns make 12 rows, and (10 + 12) / 11 = 2 pages.
    page.pageCount = (CONF_PAGE_LIMIT + rows) / (CONF_PAGE_LIMIT + 1);
    rows = CONF_PAGE_LIMIT;
    page.entriesPerPage = (CONF_PAGE_LIMIT + 1) * columns;
    page.pageNumber = page.pageStart / page.entriesPerPage + 1;
  } else {
    page.pageCount = 1;
    page.entriesPerPage = 0;
    page.pageNumber = 1;
  }
  page.rows = rows;
}

void ShowConferencePage(Door& door, ConferencePage& page) {
  FlushInput(door.terminal);
  const std::vector<ConferenceEntry>& table = door.conference.table;
  const int entries = int(table.size());
  ConferencePageGeometry(entries, page);
  // Centres the columns: 28 blanks for one, 16 for two, 4 for three. Four would give 40 - 48 = -8,
  // a huge number once cast to size_t, hence the case of its own.
  const std::string margin =
      page.columns == 4 ? "" : std::string(size_t(40 - 12 * page.columns), ' ');

  for (int r = page.pageStart; r <= page.pageStart + page.rows; ++r) {
    for (int k = 1; k <= page.columns; ++k) {
      int i = (page.rows + 1) * (k - 1) + r;
      if (i > entries - 1) break;
      // The closing semicolon is not shown; it keeps the line open for the next column, and the
      // empty Print after the loop ends it.
      Print(door, margin + EntryText(door, table[size_t(i)]) + ";");
    }
    Print(door, "");
    // Lets one blank line through after the last entry and then stops, so a short last page is not
    // filled up with empty lines.
    if (r > entries - 1 || KeyWaiting(door)) break;
  }

  if (page.paged) {
    Print(door, "Conference page (" + std::to_string(page.pageNumber) + " of" +
                    NumberWithBlank(page.pageCount) + ");");
    if (page.pageNumber < page.pageCount) Print(door, "  [N]ext Page;");
    if (page.pageNumber > 1) Print(door, "  [P]revious Page;");
    Print(door, "");
  }
}

void ConferenceCommand(Door& door) {
  Print(door, "");
  // Taken once, before the prompt uses up the stacked input; a caller who typed ahead gets neither
  // heading nor page.
  const bool stacked = StackedInputWaiting(door);
  if (!stacked) {
    if (!door.config.yoursOnly) Print(door, "     ;");
    Print(door, Entry(door, TXT_CONFERENCE_LIST_HEADING));
    if (door.config.yoursOnly) Print(door, Entry(door, TXT_CONFERENCE_LIST_MODES));
    Print(door, " ");
  }
  LoadConference(door.conference, door.lastRead, 0, door.errorPolicy);
  ConferencePage page;
  if (!stacked) ShowConferencePage(door, page);
  ConferencePrompt(door, page);
}

bool AskConferenceMode(Door& door, int16_t c) {
  Print(door, "");
  if (!door.config.yoursOnly) return true;
  Print(door, Entry(door, TXT_MODE_QUESTION));
  Print(door, Entry(door, TXT_MODE_QUESTION_CHOICES));
  Print(door, Entry(door, TXT_MODE_QUESTION_END));
  std::string answer;
  if (!Ask(door, answer, 1)) return false;
  Print(door, "");
  // Bits 3 to 7 of a byte are unused: the byte becomes the plain mode.
  if (answer == "Y") {
    // Replaces the whole byte, unlike SelectConference, which adds a bit to it.
    SetConferenceByte(door, c, userfile::MODE_TO_CALLER);
    Print(door, Entry(door, TXT_MODE_SET_TO_CALLER));
  } else if (answer == "A") {
    SetConferenceByte(door, c, userfile::MODE_TO_CALLER_OR_ALL);
    Print(door, Entry(door, TXT_MODE_SET_TO_CALLER_OR_ALL));
  } else {
    // Q here also ends the conference selection at its next prompt.
    if (answer == "Q") door.terminal.commandStack = "Q " + door.terminal.commandStack;
    // Enter and unknown letters land here as well, so a conference that had another mode goes back
    // to every message.
    SetConferenceByte(door, c, userfile::MODE_EVERY_MESSAGE);
    Print(door, Entry(door, TXT_MODE_SET_EVERY_MESSAGE));
  }
  Print(door, "");
  return true;
}

bool SelectConference(Door& door, int16_t c) {
  const CurrentConference& current = door.conference.current;
  if (current.present == 'X' && current.number == c && c <= HighestSelectable(door) &&
      IsConferenceAvailable(door.conference.current, RightsOf(door.session))) {
    // Sets the selection bit and keeps a mode already there: 0 becomes 1, while 3 and 5 stay as
    // they are.
    SetConferenceByte(door, c, uint8_t(ConferenceByte(door, c) | userfile::MODE_EVERY_MESSAGE));
    return true;
  }
  Print(door, "\r\n" + Entry(door, TXT_CONFERENCE_NOT_AVAILABLE) + "\r\n");
  return false;
}

void DropConference(Door& door, int16_t c) {
  if (IsForcedConference(door.config.force, c)) {
    Print(door, "\r\n" + Entry(door, TXT_CONFERENCE_REQUIRED) + "\r\n");
    return;
  }
  // Clears the byte in memory and leaves the last-read pointer alone; saving is up to the caller.
  SetConferenceByte(door, c, 0);
}

int32_t NewPointerValue(const std::string& answer, int32_t current, int32_t high) {
  int64_t v = WholeValue(answer);
  // "0" is a real answer, while "A", "00" and Enter also read as 0 and keep the pointer. With high
  // at 1020, "-5" becomes 1015, "5000" becomes 1020, and "-5000" becomes -3980 and then 0.
  if (v == 0 && answer != "0") return current;
  if (v > high) v = high;
  if (v < 0) v += high;
  if (v < 0) v = 0;
  return int32_t(v);
}

int ConferenceNumberOf(const Door& door, const std::string& answer) {
  int32_t c = WholeValue(answer);
  if (c < 0 || c > HIGHEST_CONFERENCE_ANSWER) return -1;
  // Conference 0 has to be typed as "0"; a letter, "00" or "-0" also reads as 0 and must not pick
  // the main board.
  if (c == 0 && answer != "0") return -1;
  if (c > HighestSelectable(door)) return -1;
  return c;
}

// The main screen: fixed texts, then the record's fields at fixed places.
#include "sysmgr/editor_screen.h"

#include <string>

#include "platform/paths.h"

namespace sysmgr {

namespace {

using userfile::UserSettings;

// Paints the main screen in two layers: DrawEditorScreen writes the labels and the blanks between
// them, and the Show functions put the record's values into those gaps. Both layers use fixed rows
// and columns, so a label moved in one must be moved in the other. The values come from
// s.settings, s.header and s.conferenceMap as they stand in memory, so the caller reads the record
// first. Values are written with enough trailing blanks that another record can be shown without
// drawing the labels again.
constexpr size_t COUNTER_WIDTH = 6;

// Cuts as well as fills: a text longer than `width` loses its tail, so it cannot run into whatever
// follows the field.
std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The last `width` characters of `width` blanks followed by the text.
std::string RightAligned(const std::string& text, size_t width) {
  // With width 5, " 7" becomes "    7" and " 12345" becomes "12345", its leading blank being the
  // part cut off.
  std::string padded = std::string(width, ' ') + text;
  return padded.substr(padded.size() - width);
}

std::string OptionWord(const UserSettings& settings, int16_t bit) {
  // "No " has a third character to wipe the "s" of an earlier "Yes".
  return (settings.optionFlags & bit) ? "Yes" : "No ";
}

void ShowDateTimeProtocol(SystemManager& s) {
  PutAt(s, 9, 17, Padded(s.settings.lastDate, 8));
  PutAt(s, 9, 63, std::string(1, s.settings.protocolLetter));
  PutAt(s, 10, 17, Padded(s.settings.lastTime, 5));
}

void ShowOptions(SystemManager& s) {
  const UserSettings& u = s.settings;
  PutAt(s, 12, 40, platform::NumberWithBlank(SelectedConferenceCount(s.conferenceMap)) + "    ");
  PutAt(s, 14, 14, OptionWord(u, userfile::OPT_BULLETINS));
  PutAt(s, 15, 14, OptionWord(u, userfile::OPT_NEWS));
  PutAt(s, 16, 14, OptionWord(u, userfile::OPT_NEW_FILES));
  PutAt(s, 15, 35, OptionWord(u, userfile::OPT_OWN_MESSAGES));
  PutAt(s, 16, 35, OptionWord(u, userfile::OPT_QDELUXE));
  PutAt(s, 14, 68, OptionWord(u, userfile::OPT_NET_STATUS));
  PutAt(s, 15, 68, OptionWord(u, userfile::OPT_WELCOME));
  PutAt(s, 16, 68, OptionWord(u, userfile::OPT_GOODBYE));
  // "Unlimited" has nine letters, hence the nine blanks after a number: " 250" then fills columns
  // 35 to 47 and no letter stays behind.
  PutAt(s, 14, 35,
        u.maxPacketK == 0 ? std::string("Unlimited")
                          : platform::NumberWithBlank(u.maxPacketK) + "         ");
}

}  // namespace

void DrawEditorScreen(SystemManager& s) {
  const std::string rule78(78, '-');
  const std::string blank78(78, ' ');
  const std::string rows[] = {
      "Number of users in Door: " + RightAligned(platform::NumberWithBlank(s.header.userCount), 5) +
          "                       Korvex System Manager",
      "",
      "",
      rule78,
      Padded("User:", 71),
      blank78,
      "[0]  Packet U/l's:       [1]  Total Msgs U/l'ed:       [2]  Packet D/l's:      ",
      blank78,
      "Last [D]ate on:                          Transfer [P]rotocol:                  ",
      Padded("Last [T]ime on:", 79),
      blank78,
      Padded("   Number of Conferences Downloading:", 79),
      blank78,
      "Bu[L]letins:          [M]ax Size:                    NeT [S]tatus:             ",
      "     [N]ews:          [O]wn Msgs:                  [W]elcome File:             ",
      "New [F]iles:           [Q]deluxe:                  [G]oodbye File:             ",
      blank78,
      "   [C]  Display Conferences active in and messages Uploaded in each            ",
      "             Also:   Add/Delete conferences for this user                      ",
      blank78,
      std::string(76, '-') + "   ",
  };
  int row = 1;
  // An entry's place in the array is its row: 21 entries fill rows 1 to 21. Adding or removing one
  // shifts the labels below it away from the values.
  for (const std::string& text : rows) PutAt(s, row++, 1, text);
  PutAt(s, 23, 1, "[!]  Search For a User                         [PgDn] Next User ");
  PutAt(s, 24, 1, "[X]  Exit/Quit - Also [ESC]                    [PgUp] Prior User");
}

void ShowPromptNameCounters(SystemManager& s) {
  const UserSettings& u = s.settings;
  PutAt(s, PROMPT_ROW, 1, std::string(75, ' '));
  PutAt(s, 5, 7, Padded(u.userName, 25));
  // Six places hold any 16-bit number with its sign or blank: a shorter
  // number clears what a longer one left, and the label after it stays.
  PutAt(s, 7, 20, Padded(platform::NumberWithBlank(u.packetsUploaded), COUNTER_WIDTH));
  PutAt(s, 7, 50, Padded(platform::NumberWithBlank(u.messagesUploaded), COUNTER_WIDTH));
  PutAt(s, 7, 75, Padded(platform::NumberWithBlank(u.packetsDownloaded), COUNTER_WIDTH));
}

void ShowRecord(SystemManager& s) {
  ShowPromptNameCounters(s);
  ShowDateTimeProtocol(s);
  ShowOptions(s);
}

int SelectedConferenceCount(const std::vector<uint8_t>& map) {
  int count = 0;
  // Adds the lowest bit alone, so bytes of 1, 3, 5 and 2 count as three conferences.
  for (uint8_t mode : map) count += mode & 1;
  return count;
}

}  // namespace sysmgr

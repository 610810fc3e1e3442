// The option command dialogue.
#include "door/dialogues/options_command.h"

#include <algorithm>

#include "door/dialogues/conference_command.h"
#include "door/dialogues/dialogue_input.h"
#include "door/packet/exclusions.h"
#include "door/replies/protocol.h"
#include "door/session/board_data.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/session_context.h"
#include "door/session/terminal_io.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

// Lets the caller switch packet options, pick a protocol, limit the packet size and reset
// last-read pointers, one letter per answer. OptionsCommand prints the heading or list the
// previous key called for, reads an answer and passes its first character to RunKey, whose Next
// value steers the following pass. The settings are changed in place, so the list shows the new
// state when it is next drawn. A time-out inside a question comes back as false or RESET_TIMED_OUT
// and is turned into Next::END, so no further prompt appears.
constexpr int16_t PROMPT_LENGTH = 30;
constexpr int16_t PACKET_SIZE_LENGTH = 30;
constexpr int16_t DATE_LENGTH = 12;
constexpr int16_t COUNT_LENGTH = 34;
constexpr int16_t LARGEST_PACKET_K = 5000;

using userfile::OPT2_PERSONAL_INDEX;
using userfile::OPT_BULLETINS;
using userfile::OPT_GOODBYE;
using userfile::OPT_NEW_FILES;
using userfile::OPT_NEWS;
using userfile::OPT_OWN_MESSAGES;
using userfile::OPT_QDELUXE;
using userfile::OPT_WELCOME;

const std::string& Entry(const Door& door, int n) {
  return door.catalogue.Entry(n);
}

// How the dialogue goes on after a key.
enum class Next { BLANK_AND_PROMPT, LIST, HEADING_AND_LIST, END };

// With the configuration at exactly "ON" the caller has no say over the news: the list leaves the
// line out and key N changes nothing. Any other value, an empty one included, offers the choice.
bool NewsOffered(const Door& door) {
  return door.config.news != "ON";
}

// The blank after "No" makes both words three characters wide, so a redrawn value covers the old
// one.
std::string YesNo(const Door& door, int16_t bit) {
  return (door.user.settings.optionFlags & bit) != 0 ? "Yes" : "No ";
}

// The conditions on these lines are repeated in RunKey for the matching keys. Change them
// together, or the list will offer a key that does nothing or hide one that works.
void ShowOptionList(Door& door) {
  const userfile::UserSettings& s = door.user.settings;
  const DoorConfig& config = door.config;
  Print(door, "\r\n" + Entry(door, TXT_OPTION_PROTOCOL) + door.protocol.protocolName);
  if (!config.bulletinsOff)
    Print(door, Entry(door, TXT_OPTION_BULLETINS) + YesNo(door, OPT_BULLETINS));
  Print(door, Entry(door, TXT_OPTION_OWN_MESSAGES) + YesNo(door, OPT_OWN_MESSAGES));
  Print(door, Entry(door, TXT_OPTION_PERSONAL_INDEX) +
                  ((s.optionFlags2 & OPT2_PERSONAL_INDEX) != 0 ? "Yes" : "No"));
  if (!config.filesOff) Print(door, Entry(door, TXT_OPTION_NEW_FILES) + YesNo(door, OPT_NEW_FILES));
  if (NewsOffered(door)) Print(door, Entry(door, TXT_OPTION_NEWS) + YesNo(door, OPT_NEWS));
  Print(door, Entry(door, TXT_OPTION_QDELUXE) + YesNo(door, OPT_QDELUXE));
  if (config.noWelcome) Print(door, Entry(door, TXT_OPTION_WELCOME) + YesNo(door, OPT_WELCOME));
  if (config.noGoodbye) Print(door, Entry(door, TXT_OPTION_GOODBYE) + YesNo(door, OPT_GOODBYE));
  Print(door, Entry(door, TXT_OPTION_PACKET_SIZE));
  Print(door, s.maxPacketK == 0 ? "Unlimited" : std::to_string(s.maxPacketK) + "k");
  Print(door, Entry(door, TXT_OPTION_CONFERENCES_AND_EXCLUSIONS));
  Print(door, Entry(door, TXT_OPTION_RESET));
  Print(door, Entry(door, TXT_OPTION_QUIT));
  Print(door, "\r\n" + Entry(door, TXT_OPTIONS_HINT));
}

void Toggle(Door& door, int16_t bit, CatalogueEntry entry) {
  int16_t& flags = door.user.settings.optionFlags;
  // Exclusive-or flips this one bit and leaves the others: flags 5 with bit 4 become 1, and a
  // second press makes them 5 again. The message below reads the flag after the change.
  flags = int16_t(flags ^ bit);
  Print(door, Entry(door, entry) + ((flags & bit) != 0 ? "On" : "Off"));
}

// Key X: switching the personal index on needs no question, off does.
bool PersonalIndex(Door& door) {
  int16_t& flags2 = door.user.settings.optionFlags2;
  if ((flags2 & OPT2_PERSONAL_INDEX) == 0) {
    flags2 = int16_t(flags2 | OPT2_PERSONAL_INDEX);
    return true;
  }
  Print(door, "\r\n" + Entry(door, TXT_PERSONAL_INDEX_EXPLAINED));
  Print(door, Entry(door, TXT_PERSONAL_INDEX_EXPLAINED_MORE));
  Print(door, "\r\n" + Entry(door, TXT_PERSONAL_INDEX_OFF_QUESTION));
  std::string answer;
  // False tells RunKey that the time-out ending has run; the flag is still on at that point.
  if (!Ask(door, answer, 1)) return false;
  Print(door, "");
  // Anything but Y, an empty answer included, keeps the index on.
  if (answer == "Y") {
    flags2 = int16_t(flags2 & ~OPT2_PERSONAL_INDEX);
  } else {
    Print(door, Entry(door, TXT_PERSONAL_INDEX_STAYS_ON));
  }
  return true;
}

// Key M: the largest packet in K, 0 (also for anything out of range) for
// no limit; saved at once.
bool AskPacketSize(Door& door) {
  Print(door, "\r\n" + Entry(door, TXT_PACKET_SIZE_PROMPT));
  std::string answer;
  if (!Ask(door, answer, PACKET_SIZE_LENGTH)) return false;
  Print(door, "");
  // Four characters are enough for the largest limit. Longer answers are cut, not rejected:
  // "12345" is read as 1234, while "6000" is over the limit and becomes 0.
  int32_t value = WholeValue(answer.substr(0, 4));
  if (value < 0 || value > LARGEST_PACKET_K) value = 0;
  door.user.settings.maxPacketK = int16_t(value);
  SaveUserSettings(door.user, door.config, DataAccessOf(door));
  return true;
}

// One conference's new pointer for the reset's answer 1 or 3 (n messages
// before the high message, within the base's numbers).
int32_t ResetPointer(int32_t current, char choice, int32_t count, int32_t high, int32_t low) {
  if (choice == '1') return high;
  // A count of 0 leaves the pointer alone; it does not move it to the high message.
  if (count == 0) return current;
  // The count may be the lowest 32-bit number, and taking that from high would overflow 32 bits.
  int64_t pointer = int64_t(high) - count;
  pointer = std::min<int64_t>(pointer, high);
  // With messages 1 to 20, a count of 5 gives 15, 50 gives -30 and is raised to 1, and -3 gives 23
  // and is held at 20. The low limit comes last, so it wins in an empty base whose low number is
  // above its high one.
  pointer = std::max<int64_t>(pointer, low);
  return int32_t(pointer);
}

// Carries out one key and says what the loop prints next. A key whose option is not offered
// changes nothing and goes back to the prompt without a list; an unknown key brings the list.
Next RunKey(Door& door, char key) {
  const DoorConfig& config = door.config;
  switch (key) {
    case 'Q':
      Print(door, "");
      return Next::END;
    case 'T':
      Print(door, "");
      SelectProtocol(door);
      break;
    case 'B':
      if (!config.bulletinsOff) Toggle(door, OPT_BULLETINS, TXT_BULLETINS_NOW);
      break;
    case 'X':
      if (!PersonalIndex(door)) return Next::END;
      break;
    case 'Y':
      Toggle(door, OPT_OWN_MESSAGES, TXT_OWN_MESSAGES_NOW);
      break;
    case 'W':
      if (config.noWelcome) Toggle(door, OPT_WELCOME, TXT_WELCOME_NOW);
      break;
    case 'G':
      if (config.noGoodbye) Toggle(door, OPT_GOODBYE, TXT_GOODBYE_NOW);
      break;
    case 'F':
      if (!config.filesOff) Toggle(door, OPT_NEW_FILES, TXT_NEW_FILES_NOW);
      break;
    case 'N':
      if (NewsOffered(door)) Toggle(door, OPT_NEWS, TXT_NEWS_NOW);
      break;
    case 'D':
      Toggle(door, OPT_QDELUXE, TXT_QDELUXE_NOW);
      break;
    case 'E':
      EditExclusions(door);
      return Next::HEADING_AND_LIST;
    case '&':
      Print(door, "\r\n" + std::to_string(platform::FreeMemoryBytes()) + "\r\n");
      break;
    case 'C':
      // The conference dialogue takes the place of this one: when it returns, the options end too.
      ConferenceCommand(door);
      return Next::END;
    case 'M':
      if (!AskPacketSize(door)) return Next::END;
      break;
    case 'R':
      switch (ResetAllLastRead(door)) {
        case RESET_DONE:
          break;
        case RESET_DECLINED:
          return Next::LIST;
        case RESET_TIMED_OUT:
          return Next::END;
      }
      break;
    default:
      return Next::LIST;
  }
  return Next::BLANK_AND_PROMPT;
}

}  // namespace

// The first pass prints the heading and list. With typed-ahead words waiting the list is skipped,
// since the next answer is already there, but the heading and prompt still appear.
void OptionsCommand(Door& door) {
  Next next = Next::HEADING_AND_LIST;
  for (;;) {
    if (next == Next::HEADING_AND_LIST)
      Print(door, "\r\n" + Entry(door, TXT_OPTIONS_HEADING) + "\r\n");
    if (next == Next::BLANK_AND_PROMPT) {
      Print(door, "");
    } else if (!StackedInputWaiting(door)) {
      ShowOptionList(door);
    }
    Print(door, "\r\n" + Entry(door, TXT_OPTION_LETTER_PROMPT));
    std::string answer;
    if (!Ask(door, answer, PROMPT_LENGTH)) return;
    // The '2' stands for an empty answer; it matches no key, so pressing Enter alone asks for the
    // list again.
    next = RunKey(door, answer.empty() ? '2' : answer[0]);
    if (next == Next::END) return;
  }
}

// Asks everything first and then applies the one answer to each selected conference. A time-out or
// a declined choice therefore returns before any pointer has changed.
ResetOutcome ResetAllLastRead(Door& door) {
  for (int entry = TXT_RESET_MENU_FIRST; entry <= TXT_RESET_MENU_LAST; ++entry)
    Print(door, Entry(door, entry));
  Print(door, "");
  Print(door, "     Your choice: ;");
  std::string choice;
  if (!Ask(door, choice, 1)) return RESET_TIMED_OUT;
  Print(door, "");
  if (choice != "1" && choice != "2" && choice != "3") return RESET_DECLINED;

  std::string date;
  int32_t count = 0;
  if (choice == "2") {
    Print(door, "\r\n" + Entry(door, TXT_DATE_PROMPT));
    if (!Ask(door, date, DATE_LENGTH)) return RESET_TIMED_OUT;
  } else if (choice == "3") {
    Print(door,
          "\r\nEnter the number of messages before the the High Message number that\r\n"
          "you wish to receive:  ;");
    std::string answer;
    if (!Ask(door, answer, COUNT_LENGTH)) return RESET_TIMED_OUT;
    count = WholeValue(answer);
  }

  Print(door, "");
  // A reference, so that it follows each conference loaded in the loop below.
  CurrentConference& current = door.conference.current;
  for (int c = 0; c <= HighestSelectable(door); ++c) {
    // The low three bits decide: bytes 0, 8 and 16 are passed over, 5 and 13 are handled.
    if (ConferenceByte(door, c) % 8 == 0) continue;
    // Like the download, the reset passes over a conference that is gone,
    // that the caller may no longer read, or whose base cannot be read.
    LoadConference(door.conference, door.lastRead, int16_t(c), door.errorPolicy);
    // The number is compared as well, so a record left from another conference is not taken for
    // this one.
    if (current.present != 'X' || current.number != c ||
        !IsConferenceAvailable(door.conference.current, RightsOf(door.session)))
      continue;
    BaseNumbers numbers = ReadBaseNumbers(door);
    // The base is tested for the date choice too, before the search by date needs it.
    if (!numbers.read) continue;
    if (choice == "2") {
      int16_t error = 0;
      FindLastByDate(door, date, error);
      // An error of -1 ends the whole loop, not just this conference. Pointers stored in earlier
      // passes stay and are still saved below.
      if (error == -1) break;
    } else {
      current.lastRead =
          ResetPointer(current.lastRead, choice[0], count, numbers.high, numbers.low);
    }
    Print(door, platform::TrimTrailingBlanks(current.name) + " last read pointer set to" +
                    NumberWithBlank(current.lastRead));
    // Copies the new pointer into the table before the next pass loads another conference over
    // current.
    StoreLastRead(door.conference.current, door.lastRead);
  }
  // One save after the loop covers all the conferences, and it is reached after a break as well.
  SaveLastReadTable(door);
  return RESET_DONE;
}

// Offline control messages: ADD, DROP, RESET and the option switches.
#include "door/replies/control_message.h"

#include <algorithm>
#include <cmath>

#include "door/bbsdata/board_config.h"
#include "door/bbsdata/message_base.h"
#include "door/replies/reply_header.h"
#include "door/session/door.h"
#include "door/session/session_context.h"
#include "door/settings/door_config.h"
#include "door/settings/force_list.h"
#include "door/terminal/output.h"
#include "platform/bytes.h"
#include "platform/paths.h"

namespace {

// Turns a reply addressed to the door into a change of the caller's settings. HandleControlMessage
// splits the subject into a word and an argument; ADD, DROP and RESET act on the conference in
// door.conference.current, while the other known words switch an option bit. A changed pointer
// goes from the current conference into door.lastRead before that table is saved, but selection
// and option bits are changed only in door.user here. The functions outside the unnamed namespace,
// apart from HandleControlMessage, work on their arguments alone. This mask covers the bits that
// make up a conference's selection mode.
constexpr uint8_t MODE_BITS = 7;

// Words must match exactly, in capitals. Each text ends in a blank because the argument is printed
// straight after it.
const OptionCommand OPTION_COMMANDS[] = {
    {"BLTS", userfile::OPT_BULLETINS, "Turning Bulletins "},
    {"FILES", userfile::OPT_NEW_FILES, "Turning New Files Scan "},
    {"NEWS", userfile::OPT_NEWS, "Turning News File "},
    {"OWN", userfile::OPT_OWN_MESSAGES, "Turning Downloading of Messages you wrote "},
    {"DELUXE", userfile::OPT_QDELUXE, "Turning Downloading of Qmail Deluxe menu "},
};

int32_t ClampToLong(int64_t value) {
  return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The caller's byte of the conference in the ConferenceByteMap; null for a
// conference the door does not handle (above its highest conference).
uint8_t* MapByte(Door& door, int16_t conference) {
  // The negative test comes first because a negative number cast to size_t would become huge. The
  // map may be shorter than maxConference suggests, so its size is checked too.
  if (conference < 0 || conference > door.user.maxConference ||
      size_t(conference) >= door.user.conferenceMap.size())
    return nullptr;
  return &door.user.conferenceMap[size_t(conference)];
}

void SaveChangedPointer(Door& door) {
  // Has to precede the save, which would otherwise write the table with the old pointer.
  StoreLastRead(door.conference.current, door.lastRead);
  door.session.usersSysChanged = true;
  SaveLastReadTable(door);
}

void ControlAdd(Door& door, const ControlCommand& command, int16_t& openConference) {
  CurrentConference& cur = door.conference.current;
  LoadConference(door.conference, door.lastRead, cur.number, door.errorPolicy);
  uint8_t* mode = MapByte(door, cur.number);
  // The null test also protects the write through mode below.
  if (cur.present != 'X' || !mode ||
      !IsConferenceAvailable(door.conference.current, RightsOf(door.session))) {
    Print(door, "\r\n" + door.catalogue.Entry(TXT_CONFERENCE_NOT_AVAILABLE) + "\r\n");
    Print(door, "");
    return;
  }
  *mode |= userfile::MODE_EVERY_MESSAGE;
  Print(door, "Adding " + platform::TrimTrailingBlanks(cur.name) + ";");
  // A bare ADD selects the conference and leaves its pointer where it was.
  if (!command.argument.empty()) {
    // Cleared before the attempt, so a failed open does not leave the number of an earlier
    // conference behind.
    openConference = -1;
    if (OpenMessageBase(door)) {
      openConference = cur.number;
      // highMessage belongs to the base just opened, so this cannot move outside the block.
      cur.lastRead = AddPointer(command.argument, cur.lastRead, door.base.highMessage);
    }
  }
  Print(door, door.catalogue.Entry(TXT_POINTER_SET_TO) + command.argument + ";");
  SaveChangedPointer(door);
  Print(door, "");
}

void ControlDrop(Door& door) {
  const CurrentConference& cur = door.conference.current;
  Print(door, "Dropping " + cur.name);
  uint8_t* mode = MapByte(door, cur.number);
  // Mode 0 is already dropped, so the required-conference message is not shown for it.
  if (!mode || (*mode & MODE_BITS) == 0) return;
  if (IsForcedConference(door.config.force, cur.number)) {
    Print(door, "\r\n" + door.catalogue.Entry(TXT_CONFERENCE_REQUIRED) + "\r\n");
    return;
  }
  // Mode 0, not selected; bits the door does not use are kept.
  *mode &= uint8_t(~MODE_BITS);
}

void ControlReset(Door& door, const ControlCommand& command) {
  if (command.argument.empty()) return;
  CurrentConference& cur = door.conference.current;
  // No message base is opened here, so unlike ADD the new pointer is not limited to the highest
  // message.
  cur.lastRead = ResetPointer(command.argument, cur.lastRead);
  Print(door, "Resetting " + cur.name + " to " + command.argument);
  SaveChangedPointer(door);
}

}  // namespace

// Only the first blank separates: "ADD -50" gives "ADD" and "-50", while a second blank would stay
// at the front of the argument.
ControlCommand SplitControlCommand(std::string_view subject) {
  std::string line = platform::TrimTrailingBlanks(subject);
  size_t blank = line.find(' ');
  if (blank == std::string::npos) return {line, ""};
  return {line.substr(0, blank), line.substr(blank + 1)};
}

bool IsControlAddress(std::string_view toName) {
  std::string to = platform::TrimTrailingBlanks(toName);
  return to == "ZIDAZODO" || to == "KORVEX";
}

int32_t ArgumentNumber(std::string_view argument) {
  double rounded = std::nearbyint(NumericValue(argument));
  // Clamped while still a double, because converting an out-of-range double to int32_t is
  // undefined.
  return int32_t(std::clamp<double>(rounded, INT32_MIN, INT32_MAX));
}

// With lastRead 120 and highMessage 500, "700" is capped to 500, "-50" counts back from the end to
// 450 and "-600" stops at 0. An argument that reads as 0 without being "0" keeps 120. The sums are
// 64-bit so that a large negative argument cannot overflow.
int32_t AddPointer(std::string_view argument, int32_t lastRead, int32_t highMessage) {
  int64_t n = ArgumentNumber(argument);
  if (n == 0 && argument != "0") n = lastRead;
  if (n > highMessage) {
    n = highMessage;
  } else if (n < 0) {
    n += highMessage;
    if (n < 0) n = 0;
  }
  return ClampToLong(std::max<int64_t>(n, 0));
}

// Negative arguments count back from the last read message, not from the highest: with lastRead
// 120, "-50" gives 70, "-200" gives 0 and "200" is taken as it is.
int32_t ResetPointer(std::string_view argument, int32_t lastRead) {
  int64_t n = ArgumentNumber(argument);
  if (n < 1) n += lastRead;
  if (n == 0 && argument != "0") n = lastRead;
  return ClampToLong(std::max<int64_t>(n, 0));
}

const OptionCommand* FindOptionCommand(std::string_view word) {
  for (const OptionCommand& command : OPTION_COMMANDS)
    if (word == command.word) return &command;
  return nullptr;
}

// Anything but an exact "ON" or "OFF" leaves the flags unchanged, and the other bits are kept in
// each case.
int16_t ApplyOptionArgument(int16_t flags, int16_t bit, std::string_view argument) {
  if (argument == "ON") return int16_t(flags | bit);
  if (argument == "OFF") return int16_t(flags & ~bit);
  return flags;
}

// False means only that the message is not addressed to the door. An unknown word, or a command
// for an absent conference, still returns true and so counts as handled.
bool HandleControlMessage(Door& door, int16_t& openConference) {
  const MessageHeader& h = door.base.newHeader;
  if (!IsControlAddress(Text(h.toName))) return false;
  // The reply's text was read with its header; a control message has
  // nothing more to skip.
  const ControlCommand command = SplitControlCommand(Text(h.subject));
  // Tested only by the three conference commands; the option switches belong to the caller and
  // work whatever the conference.
  const bool present = door.conference.current.present == 'X';
  if (command.word == "ADD") {
    if (present) ControlAdd(door, command, openConference);
  } else if (command.word == "DROP") {
    if (present) ControlDrop(door);
  } else if (command.word == "RESET") {
    if (present) ControlReset(door, command);
  } else if (const OptionCommand* option = FindOptionCommand(command.word)) {
    Print(door, option->text + command.argument);
    int16_t& flags = door.user.settings.optionFlags;
    flags = ApplyOptionArgument(flags, option->bit, command.argument);
  }
  return true;
}

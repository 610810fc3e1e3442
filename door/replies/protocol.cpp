// The protocol selection dialogue.
#include "door/replies/protocol.h"

#include <string>
#include <vector>

#include "door/session/door.h"

// Expects door.protocol.protocolName to be looked up already, as the prompt and the "NOT changed"
// line print it.
void SelectProtocol(Door& door) {
  UpdateTimeLeft(door);
  // A stack of blanks counts as empty. Anything else is a typed-ahead answer, which is read
  // without menu or echo.
  const bool menuShown = door.terminal.commandStack.find_first_not_of(' ') == std::string::npos;
  if (menuShown) {
    Print(door, "");
    ShowTextFile(door, door.homeDir + "PROTOCOL.LST");
  }
  // Selectors as written: a line starting with a small letter can never be
  // chosen, because answers come back in capitals.
  const std::vector<std::string> lines = ReadProtocolFile(door);
  // A selector listed twice does no harm here: the name comes from its first line.
  std::string selectors;
  for (const std::string& line : lines) {
    char selector = ParseProtocolLine(line).selector;
    if (IsProtocolSelector(selector)) selectors += selector;
  }
  if (menuShown)
    Print(door, door.catalogue.Entry(TXT_PROTOCOL_PROMPT) + door.protocol.protocolName + ") ;");

  std::string answer;
  int16_t length = menuShown ? 1 : SINGLE_KEY_NO_ECHO;
  InputLine(door, answer, length);
  // InputLine reports a time-out by setting length to -1; the stored letter then stays and neither
  // outcome is printed.
  if (length != -1) {
    Print(door, "");
    if (answer.size() == 1 && selectors.find(answer[0]) != std::string::npos) {
      door.user.settings.protocolLetter = answer[0];
      SaveUserSettings(door.user, door.config, DataAccessOf(door));
      door.protocol.protocolName = ProtocolNameOf(lines, answer[0]);
      Print(door, "Transfer Protocol set to '" + door.protocol.protocolName + "'");
    } else {
      // Enter alone is a refusal to choose, not an invalid selection.
      if (!answer.empty() && answer != "\r") Print(door, "Invalid Selection '" + answer + "'");
      Print(door, "Protocol NOT changed from " + door.protocol.protocolName);
      if (menuShown) Print(door, "");
    }
  }
  Print(door, "");
}

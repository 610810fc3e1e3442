// The door prompt: time left, one command per answer.
#include "door/dialogues/main_loop.h"

#include <cstdint>
#include <string>

#include "door/dialogues/conference_command.h"
#include "door/dialogues/options_command.h"
#include "door/packet/packet_build.h"
#include "door/replies/protocol.h"
#include "door/replies/reply_receipt.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/watchdog.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "door/terminal/text_display.h"
#include "platform/process.h"

namespace {

// Runs the door prompt: each pass refreshes the time left, prints the prompt, reads one line and
// lets its first character choose the operation. A caller marked as new gets the answer O filled
// in, so the first command is the options dialogue. The loop has no end condition of its own; its
// one return follows a keyboard time-out, and Q and G hand over to the session's endings.
constexpr int16_t PROMPT_LENGTH = 30;

void ShowHelp(Door& door) {
  Print(door, "");
  ShowTextFile(door, door.homeDir + "KORVEX.HLP");
  WaitForKey(door);
  Print(door, "");
  ShowMainMenu(door);
}

// The cases are capitals, so the answer must arrive in upper case. An empty answer becomes a zero
// character and, like an unknown letter, shows the menu.
void RunCommand(Door& door, const std::string& answer) {
  const char first = answer.empty() ? '\0' : answer[0];
  switch (first) {
    case 'C':
      ConferenceCommand(door);
      break;
    case 'D':
      // "DG": the download's log-off question is answered "G" at once.
      if (answer.size() > 1 && answer[1] == 'G')
        door.terminal.commandStack = "G " + door.terminal.commandStack;
      BuildPacket(door);
      break;
    case 'U':
      ReceiveReplyPacket(door);
      break;
    case 'O':
      OptionsCommand(door);
      break;
    case 'T':
      SelectProtocol(door);
      break;
    case 'H':
      ShowHelp(door);
      break;
    case 'Q':
      QuitToBoard(door);
      break;
    case 'G':
      LogOff(door);
      break;
    case '&':
      Print(door, "\r\n" + NumberWithBlank(platform::FreeMemoryBytes()) + "\r\n");
      break;
    default:
      ShowMainMenu(door);
      break;
  }
}

}  // namespace

void MainLoop(Door& door) {
  for (;;) {
    UpdateTimeLeft(door);
    std::string answer;
    if (door.user.newUser) {
      // A caller new to the door reads the new-user text and is taken into
      // the options screen.
      WaitForKey(door);
      ShowTextFile(door, door.homeDir + "NewUser.Inf");
      answer = "O";
      WaitForKey(door);
    }
    Print(door, "");
    // The new-user text waits for keys, which takes time, so the minutes are worked out again just
    // before they are shown.
    UpdateTimeLeft(door);
    ShowTimeLeft(door);
    Print(door, "@X0E Korvex Command? @X0B;");
    if (door.user.newUser) {
      Print(door, "O");
      // Cleared after both tests of this pass have seen it; the next pass then asks for a real
      // answer.
      door.user.newUser = false;
    } else {
      // InputLine reports a time-out by setting this variable to -1, so each prompt needs a fresh
      // copy of the limit.
      int16_t length = PROMPT_LENGTH;
      InputLine(door, answer, length);
      if (length == -1) {
        KeyboardTimeoutPath(door);
        return;  // only when an ending is already under way
      }
    }
    Print(door, "@X0E;");
    RunCommand(door, answer);
  }
}

void ShowMainMenu(Door& door) {
  // The default path is kept in the configuration, so later calls find it filled in.
  if (door.config.mainMenu.empty()) door.config.mainMenu = door.homeDir + "MAINMENU";
  ShowTextFile(door, door.config.mainMenu);
}

void ShowTimeLeft(Door& door) {
  Print(door, "@X0E(@X0D" + std::to_string(door.watchdog.minutesLeft) + " min. left@X0E)@X0F;");
}

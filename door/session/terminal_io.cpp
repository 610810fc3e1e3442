// The terminal bound to the door's records, and the sysop text files.
#include "door/session/terminal_io.h"

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "platform/errors.h"

void DoorEvents::CarrierLost() {
  CarrierLossPath(door_);
}

void DoorEvents::ChatRequested() {
  SysopChat(door_);
}

// Built anew for each call, so a change to the session or the configuration counts from the next
// call on. Any colorize value but "NO", even an empty one, leaves colours on.
TerminalLine TerminalLineOf(Door& door) {
  return {door.terminal,
          *door.clock,
          door.session.remoteSession,
          door.session.ansiGraphics,
          door.config.colorize != "NO",
          door.watchdog.minutesLeft,
          &door.events};
}

// The line argument selects the terminal's own overload, so this does not call itself; the
// functions below work the same way.
void Print(Door& door, std::string text) {
  Print(TerminalLineOf(door), std::move(text));
}

void PrintCallerText(Door& door, std::string text) {
  PrintCallerText(TerminalLineOf(door), std::move(text));
}

void TranslateColourCodes(Door& door, std::string& text) {
  TranslateColourCodes(text, door.config.colorize != "NO", door.session.ansiGraphics);
}

void InputLine(Door& door, std::string& answer, int16_t& length) {
  try {
    InputLine(TerminalLineOf(door), answer, length);
  } catch (const platform::DosError& error) {
    // Caught here so that the ending is marked as an input error; further out, RunDoor would
    // report it as a general one.
    FatalErrorEnding(door, error.number, FATAL_INPUT, false, error.what());
  }
}

void WaitForKey(Door& door) {
  WaitForKey(TerminalLineOf(door), door.catalogue.Entry(TXT_PRESS_ANY_KEY));
}

void HandleEvents(Door& door) {
  HandleEvents(TerminalLineOf(door));
}

void WaitForInput(Door& door, double seconds) {
  WaitForInput(TerminalLineOf(door), seconds);
}

void SysopChat(Door& door) {
  SysopChat(TerminalLineOf(door), door.catalogue.Entry(TXT_CHAT_ENDED));
}

std::vector<std::string> ReadDoorTextLines(Door& door, const std::string& path) {
  platform::DosFile file = platform::OpenWithRetry(DataAccessOf(door), path, platform::Access::Read,
                                                   platform::Sharing::DenyNone);
  int64_t size = file.Size();
  // A size of zero or less gives an empty buffer instead of a huge unsigned length.
  std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
  // Cut to the bytes really read, in case the file became shorter after its size was taken.
  text.resize(file.ReadAt(0, text.data(), text.size()));
  // Closed before the text is split, so the file is not held open while a caller sits at a page
  // pause.
  file.Close();
  return platform::SplitTextLines(text);
}

void ShowTextFile(Door& door, const std::string& path) {
  if (!FileExists(path)) {
    if (!door.terminal.suppressMissingWarning) {
      std::string warning = "\r\n@X0C      Warning - " + path +
                            " File Missing, Please notify Sysop" + "@X0F" + "\r\n";
      Print(door, warning);
      LogLine(door, warning);
    }
    return;
  }

  std::vector<std::string> lines = ReadDoorTextLines(door, path);

  int pageLength = door.session.usersRecord.pageLength - 1;
  // A page length of 1 or 0 would give 0 or -1 here; 22 replaces both, which also keeps the
  // remainder below from dividing by zero.
  if (pageLength == 0 || pageLength == -1) pageLength = 22;
  bool pauses = path != door.board.goodbyeFile;

  int shown = 0;
  for (std::string& line : lines) {
    // Only one semicolon is removed: ";;text" is shown as ";text".
    if (!line.empty() && line.front() == ';') line.erase(0, 1);
    TranslateColourCodes(door, line);
    Print(door, line);
    ++shown;
    if (shown % pageLength == 0 && pauses) WaitForKey(door);
  }
}

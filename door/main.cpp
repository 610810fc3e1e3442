// korvex: the offline-mail door, started by the BBS for one caller.
#include <unistd.h>

#include <string>

#include "door/dialogues/main_loop.h"
#include "door/session/door.h"
#include "door/session/startup.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  Door door;
  // The sysop's screen is the terminal the door was started on; SIGTERM and
  // SIGHUP restore it and end the program. Standard input that is not a
  // terminal is no keyboard: a host may leave a pipe or the caller's own
  // connection there, and its bytes must not act as the sysop's keys.
  door.terminal.console.Open(isatty(0) ? 0 : -1, 1);
  platform::InstallTerminationHandlers();
  int code = RunDoor(door, commandLine, MainLoop);
  door.terminal.console.Close();
  return code;
}

// korvex: the offline-mail door, started by the BBS for one caller.
#include <string>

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
  // SIGHUP restore it and end the program.
  door.terminal.console.Open(0, 1);
  platform::InstallTerminationHandlers();
  int code = RunDoor(door, commandLine);
  door.terminal.console.Close();
  return code;
}

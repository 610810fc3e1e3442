// korvex: the offline-mail door, started by the BBS for one caller.
#include <string>

#include "door/session/door.h"
#include "door/session/startup.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  Door door;
  return RunDoor(door, commandLine);
}

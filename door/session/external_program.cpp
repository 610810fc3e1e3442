#include "door/session/external_program.h"

#include "door/session/door.h"
#include "door/session/terminal_io.h"
#include "platform/process.h"

int RunExternalProgram(Door& door, const std::string& commandLine) {
  const int code = commandLine.empty() ? -1 : platform::RunCommandLine(commandLine);
  if (door.terminal.port.IsOpen()) {
    door.terminal.port.RestoreSettings();
    // What the child left on the line is no answer to the next prompt; a
    // line that hung up meanwhile is noticed here.
    BytesWaiting(door);
    FlushInput(door);
  }
  ClearLocalScreen(door);
  door.terminal.console.GotoRowCol(1, 1);
  return code;
}

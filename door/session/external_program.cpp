#include "door/session/external_program.h"

#include "door/session/door.h"
#include "door/session/startup.h"
#include "door/session/terminal_io.h"
#include "platform/process.h"

int RunExternalProgram(Door& door, const std::string& commandLine,
                       const std::string& failureDetail) {
  platform::ChildOutcome outcome;
  if (!commandLine.empty()) outcome = platform::RunCommand(commandLine);
  const int code = outcome.returnCode;
  if (code != 0) {
    std::string note = commandLine.empty() ? std::string("no command line to run")
                                           : "the command " + outcome.command + " " +
                                                 platform::DescribeOutcome(outcome);
    if (!failureDetail.empty()) note += "; " + failureDetail;
    NoteForSysop(door, note);
  }
  if (door.terminal.port.IsOpen()) {
    door.terminal.port.RestoreSettings();
    // What the child left on the line is no answer to the next prompt; a
    // line that hung up meanwhile is noticed here.
    BytesWaiting(door.terminal);
    FlushInput(door.terminal);
  }
  ClearLocalScreen(door.terminal);
  door.terminal.console.GotoRowCol(1, 1);
  return code;
}

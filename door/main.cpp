// korvex: the offline-mail door, started by the BBS for one caller.
#include <unistd.h>

#include <string>

#include "door/dialogues/main_loop.h"
#include "door/session/door.h"
#include "door/session/installation_check.h"
#include "door/session/startup.h"
#include "platform/console.h"
#include "platform/program_options.h"
#include "platform/serial.h"

namespace {

constexpr platform::ProgramInfo KORVEX_INFO = {
    "korvex",
    "korvex [CONFIG] [LOCAL]\n"
    "The offline-mail (QWK) door. The board starts it for one caller in the door's\n"
    "home directory (KORVEX.CFG, KORVEX.MSG and the screens are found there).\n"
    "  CONFIG   the configuration file (default KORVEX.CFG)\n"
    "  LOCAL    a session at the local console: no port, nothing logged\n"
    "  --check  checks the installation and writes nothing: the configuration, the\n"
    "           drive and port mapping, the board's files and message bases, the\n"
    "           door's files, the archivers, the directories and the locks; one\n"
    "           line per check; exit code 0 only when no check failed\n"
    "Environment: KORVEX_DRIVE_X maps drive X: to a directory; KORVEX_COMn is COM\n"
    "port n, a device or fd:N (default /dev/ttyS<n-1>); PCBDOOR holds typed-ahead\n"
    "commands separated by \";\".\n"
    "Exit code 0 after a normal ending, 1 after a fatal error or a refused start.\n"};

}  // namespace

int main(int argc, char** argv) {
  // --check is the door's own option; what remains names the configuration.
  bool check = platform::TakeProgramOption(argc, argv, "--check");
  if (int answered = platform::AnswerProgramOptions(argc, argv, KORVEX_INFO); answered >= 0)
    return answered;
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  if (check) return RunInstallationCheck(commandLine);
  Door door;
  // The sysop's screen is the terminal the door was started on; SIGINT, and
  // SIGTERM in a session at the console, restore it and end the program. Standard input that is not
  // a terminal is no keyboard: a host may leave a pipe or the caller's own connection there, and
  // its bytes must not act as the sysop's keys. A standard stream that is the caller's line is
  // neither keyboard nor screen.
  bool keyboard = isatty(0) == 1 && !platform::IsConfiguredLine(0);
  door.terminal.console.Open(keyboard ? 0 : -1, platform::IsConfiguredLine(1) ? -1 : 1);
  platform::InstallTerminationHandlers();
  // Until the board's files say whether a caller is on line, a host's hang-up
  // signal waits for the session to take its carrier-loss path.
  platform::DeferHangUpSignals(true, true);
  int code = RunDoor(door, commandLine, MainLoop);
  door.terminal.console.Close();
  ReportEndingToSysop(door);
  return code;
}

// kxsysm: the sysop's full-screen editor of KORVEX.USR.
//   kxsysm [configuration file]      (default KORVEX.CFG)
#include <exception>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/program_options.h"
#include "sysmgr/key_loop.h"
#include "sysmgr/startup.h"
#include "sysmgr/system_manager.h"

int main(int argc, char** argv) {
  const platform::ProgramInfo info = {
      "kxsysm",
      "kxsysm [CONFIG]\n"
      "The sysop's full-screen editor of KORVEX.USR; CONFIG is the door's\n"
      "configuration file (default KORVEX.CFG).\n"};
  if (int answered = platform::AnswerProgramOptions(argc, argv, info); answered >= 0)
    return answered;
  platform::InstallTerminationHandlers();
  platform::Console console;
  console.trapF10 = false;         // no chat here: F10 is an ordinary key
  console.keepStatusRows = false;  // every row is placed by the editor
  console.Open(0, 1);

  sysmgr::SystemManager s;
  s.console = &console;
  s.clock = &platform::SystemClock();
  s.configPath = platform::CommandTail(argc, argv);
  if (s.configPath.empty()) s.configPath = "KORVEX.CFG";
  try {
    sysmgr::StartUp(s);
    sysmgr::MainKeyLoop(s);
  } catch (const sysmgr::SysmExit&) {
    // The run's own end.
  } catch (const std::exception& e) {
    console.Write(std::string("\r\nKXSYSM: ") + e.what() + "\r\n");
  }
  try {
    s.userFile.Close();
  } catch (const std::exception&) {
  }
  console.Close();
  return 0;
}

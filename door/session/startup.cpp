// Start-up of the door and the outermost fatal-error handler.
#include "door/session/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/terminal/output.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/serial.h"

namespace {

// The DOS-era number for running out of memory.
constexpr int ERR_OUT_OF_MEMORY = 7;

// LOCALQWK and LOCALREP are only used in a session at the console, long
// after the start: a directory that is not there is named now.
void NoteMissingLocalDirectories(Door& door) {
  const std::pair<const char*, const std::string*> dirs[] = {{"LOCALQWK", &door.config.localQwk},
                                                             {"LOCALREP", &door.config.localRep}};
  for (const auto& [key, dir] : dirs) {
    if (dir->empty()) continue;
    struct stat st {};
    std::string host = platform::HostPath(*dir);
    if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    NoteForSysop(door, std::string(key) + "=" + *dir + ": the directory " + SysopPath(door, *dir) +
                           " does not exist; a local session's " +
                           (dir == &door.config.localQwk ? "download" : "upload") + " will fail");
  }
}

}  // namespace

CommandLineRequest ParseCommandLine(const std::string& commandLine) {
  CommandLineRequest request;
  std::string line = platform::UpperAscii(commandLine);
  size_t at = line.find("LOCAL");
  if (at != std::string::npos) {
    request.local = true;
    if (at == 0)
      line.clear();
    else
      line.erase(at, 5);
  }
  // Blanks around the name are not part of a file name on this host.
  request.configFile = TrimBlanks(line);
  if (request.configFile.empty()) request.configFile = "KORVEX.CFG";
  return request;
}

void StartUp(Door& door, const std::string& commandLine) {
  // The built-in defaults (speed limits, ZIP, UNZIP, the ask flags, NEWUSER,
  // the blank status lines) are the initial values of the records.
  std::string cwd = platform::CurrentDir();
  door.homeDir = (!cwd.empty() && cwd.back() == '/') ? cwd : cwd + "/";

  LoadMessageCatalogue(door);
  door.config.work = door.homeDir + "KXWORK/";

  door.terminal.console.Clear();
  door.terminal.lineCounter = 0;
  for (int entry = TXT_OPENING_FIRST; entry <= TXT_OPENING_LAST; ++entry)
    Print(door, door.catalogue.Entry(entry));

  CommandLineRequest request = ParseCommandLine(commandLine);
  if (request.local) {
    door.session.commandLineLocal = true;
    door.session.localSession = true;
  }
  door.configFileName = request.configFile;

  if (!FileExists(door.configFileName))
    StartUpFailure(door, TXT_CONFIG_NOT_FOUND,
                   "configuration file " + SysopPath(door, door.configFileName) + " not found");
  Print(door, door.catalogue.Entry(TXT_READING_CONFIG));
  ReadDoorConfig(door, door.configFileName);

  DoorConfig& config = door.config;
  if (config.bbsid.empty())
    StartUpFailure(door, TXT_BBSID_MISSING, door.configFileName + " has no BBSID= line");
  if (config.pcb.empty())
    StartUpFailure(door, TXT_PCB_MISSING, door.configFileName + " has no PCB= line");
  if (config.user.empty()) config.user = door.homeDir;
  if (config.blts.empty()) config.blts = "ALL";
  if (config.files.empty()) config.files = "UPLOAD";
  NoteMissingLocalDirectories(door);
}

int RunDoor(Door& door, const std::string& commandLine, void (*commandLoop)(Door&)) {
  try {
    try {
      StartUp(door, commandLine);
      PrepareSession(door);
      if (commandLoop) commandLoop(door);
    } catch (const platform::DosError& error) {
      FatalErrorEnding(door, error.number, FATAL_GENERAL, true, error.what());
    } catch (const std::bad_alloc&) {
      FatalErrorEnding(door, ERR_OUT_OF_MEMORY, FATAL_GENERAL, true, "out of memory");
    } catch (const std::exception& error) {
      FatalErrorEnding(door, platform::ERR_ILLEGAL_FUNCTION, FATAL_GENERAL, true, error.what());
    }
  } catch (const DoorExit& exit) {
    door.exitDiagnostic = exit.diagnostic;
    return exit.code;
  }
  return 0;
}

namespace {

// Paths come from the board's files: their control bytes must not drive
// the sysop's terminal.
void WriteSysopLine(int fd, const std::string& text) {
  std::string line = "korvex: ";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    line += (u < 32 || u == 127) ? '?' : c;
  }
  line += '\n';
  for (size_t done = 0; done < line.size();) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0 && errno != EINTR) return;
    if (n > 0) done += size_t(n);
  }
}

}  // namespace

void NoteForSysop(Door& door, const std::string& text) {
  if (platform::IsConfiguredLine(2) || door.terminal.port.IsLine(2)) return;
  if (isatty(2) == 1)
    door.sysopNotes.push_back(text);
  else
    WriteSysopLine(2, text);
}

void ReportEndingToSysop(const Door& door, int fd) {
  if (door.terminal.port.IsLine(fd)) return;
  for (const std::string& note : door.sysopNotes) WriteSysopLine(fd, note);
  if (!door.exitDiagnostic.empty()) WriteSysopLine(fd, door.exitDiagnostic);
}

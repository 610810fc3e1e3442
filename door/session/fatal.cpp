// The fatal-error ending, the error-70 retry and the open-retry guard.
#include "door/session/fatal.h"

#include "door/session/config.h"
#include "door/session/door.h"
#include "door/terminal/output.h"
#include "door/terminal/serial_port.h"
#include "platform/errors.h"

std::string NumberWithBlank(long value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

void FatalErrorEnding(Door& door, int number, std::string_view suffix, bool clearScreen) {
  // Nothing on this path may start a second ending: every step swallows its
  // own failures so the program still ends here.
  try {
    Print(door, "\r\nFatal Error " + NumberWithBlank(number) + std::string(suffix) + "\r\n");
  } catch (...) {
  }
  door.clock->Sleep(4);
  try {
    if (door.session.remoteSession) ClosePort(door);
  } catch (...) {
  }
  try {
    if (clearScreen) door.terminal.console.Clear();
  } catch (...) {
  }
  CloseDoorFiles(door);
  try {
    ReturnHome(door);
  } catch (...) {
  }
  door.terminal.console.Close();
  throw DoorExit{1};
}

void RunWithRetry(Door& door, const std::function<void()>& statement, std::string_view suffix,
                  bool clearScreen) {
  int retries = 0;
  for (;;) {
    try {
      statement();
      return;
    } catch (const platform::DosError& error) {
      if (error.number == platform::ERR_SHARING && retries < SHARING_RETRIES) {
        ++retries;
        door.clock->Sleep(1);
        continue;
      }
      FatalErrorEnding(door, error.number, suffix, clearScreen);
    }
  }
}

platform::DosFile OpenShared(Door& door, std::string_view path, platform::Access access,
                             platform::Sharing sharing, bool create, std::string_view suffix,
                             bool clearScreen) {
  for (int attempt = 1;; ++attempt) {
    try {
      return platform::DosFile::Open(path, access, sharing, create);
    } catch (const platform::DosError& error) {
      // A file that is not there will not appear by waiting.
      if (error.number == platform::ERR_FILE_NOT_FOUND ||
          error.number == platform::ERR_PATH_NOT_FOUND ||
          error.number == platform::ERR_BAD_FILE_NAME)
        throw;
      if (attempt >= SHARED_OPEN_ATTEMPTS)
        FatalErrorEnding(door, error.number, suffix, clearScreen);
      door.clock->Sleep(1);
    }
  }
}

platform::DosFile OpenForMode(Door& door, std::string_view path, platform::Access access,
                              platform::Sharing multinodeSharing, bool create,
                              std::string_view suffix, bool clearScreen) {
  if (door.config.multinode)
    return OpenShared(door, path, access, multinodeSharing, create, suffix, clearScreen);
  return platform::DosFile::Open(path, access, platform::Sharing::Compatible, create);
}

void CloseDoorFiles(Door& door) {
  door.session.usersSys.Close();
  door.conference.file.Close();
  door.base.messages.Close();
  door.base.index.Close();
}

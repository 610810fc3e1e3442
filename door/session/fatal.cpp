// The fatal-error ending, the error-70 retry and the open-retry guard.
#include "door/session/fatal.h"

#include "door/session/config.h"
#include "door/session/door.h"
#include "door/terminal/output.h"
#include "door/terminal/serial_port.h"
#include "platform/errors.h"

std::string FatalDiagnostic(int number, std::string_view suffix, std::string_view detail) {
  std::string operation(suffix);
  size_t returning = operation.find("Returning to board");
  if (returning != std::string::npos) operation.erase(returning);
  while (!operation.empty() && (operation.back() == ' ' || operation.back() == '-'))
    operation.pop_back();
  if (operation.rfind(" -", 0) == 0) operation.erase(0, 2);
  std::string text = "Fatal Error " + std::to_string(number) + operation;
  if (!detail.empty()) text += ": " + std::string(detail);
  return text;
}

void FatalErrorEnding(Door& door, int number, std::string_view suffix, bool clearScreen,
                      std::string_view detail) {
  // Nothing on this path may start a second ending: every step swallows its
  // own failures so the program still ends here.
  try {
    Print(door, "\r\nFatal Error " + NumberWithBlank(number) + std::string(suffix) + "\r\n");
  } catch (...) {
  }
  // The board's files (and the writers' locks on them) go before the
  // pause, so that no other node waits on this one's ending.
  CloseDoorFiles(door);
  door.clock->Sleep(4);
  try {
    if (door.session.remoteSession) ClosePort(door.terminal);
  } catch (...) {
  }
  try {
    if (clearScreen) door.terminal.console.Clear();
  } catch (...) {
  }
  try {
    ReturnHome(door);
  } catch (...) {
  }
  door.terminal.console.Close();
  throw DoorExit{1, FatalDiagnostic(number, suffix, detail)};
}

FatalPolicy::FatalPolicy(Door& door, std::string_view suffix, bool clearScreen, bool sharedBudget)
    : door_(door), suffix_(suffix), clearScreen_(clearScreen), sharedBudget_(sharedBudget) {}

void FatalPolicy::StatementFailed(const platform::DosError& error, int retries) {
  bool retry = sharedBudget_ ? budgetLeft_ > 0 : retries < SHARING_RETRIES;
  if (error.number == platform::ERR_SHARING && retry) {
    if (sharedBudget_) --budgetLeft_;
    door_.clock->Sleep(1);
    return;
  }
  FatalErrorEnding(door_, error.number, suffix_, clearScreen_, error.what());
}

void FatalPolicy::OpenRefused(const platform::DosError& error, int attempt) {
  if (attempt >= SHARED_OPEN_ATTEMPTS)
    FatalErrorEnding(door_, error.number, suffix_, clearScreen_, error.what());
  door_.clock->Sleep(1);
}

void RunWithRetry(Door& door, const std::function<void()>& statement, std::string_view suffix,
                  bool clearScreen) {
  FatalPolicy policy(door, suffix, clearScreen);
  platform::WithRetry(policy, statement);
}

void CloseDoorFiles(Door& door) {
  door.session.usersSys.Close();
  door.conference.file.Close();
  door.base.messages.Close();
  door.base.index.Close();
}

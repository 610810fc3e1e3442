// Endings of the program and the run-time error rules.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error_policy.h"
#include "platform/files.h"
#include "platform/paths.h"

struct Door;

// Thrown by every ending path once it has done its work; main returns `code`.
// `diagnostic` is the sysop's line about a fatal ending or a refused start
// (what failed: the path as configured and as mapped, the device, the
// system's error text); empty for a normal ending.
struct DoorExit {
  explicit DoorExit(int code_ = 0, std::string diagnostic_ = {})
      : code(code_), diagnostic(std::move(diagnostic_)) {}
  int code;
  std::string diagnostic;
};

constexpr std::string_view FATAL_GENERAL = " - Returning to board";
constexpr std::string_view FATAL_LOG_ENTRY = " during log entry - Returning to board";
constexpr std::string_view FATAL_GETSYSINFO = " - during getsysinfo Returning to board";
constexpr std::string_view FATAL_INPUT = " during input - Returning to board";
constexpr std::string_view FATAL_WRITING_MESSAGE = " writing message - Returning to board";
constexpr std::string_view FATAL_FINDLAST = " during FindLast - Returning to board";
constexpr std::string_view FATAL_NEWFILES = " during NewFiles - Returning to board";

// Error 70 is retried this many times, one second apart.
constexpr int SHARING_RETRIES = 3;
// A shared open that is refused is tried this many times in all, one second
// apart, before it is fatal.
constexpr int SHARED_OPEN_ATTEMPTS = 10;

using platform::NumberWithBlank;

// "Fatal Error " + number with its leading blank + suffix, 4 seconds, port
// closed, (screen cleared), files closed, home directory, console restored,
// program end. Never returns. `detail` (what failed, for the sysop's line)
// never reaches the caller.
[[noreturn]] void FatalErrorEnding(Door& door, int number, std::string_view suffix,
                                   bool clearScreen = true, std::string_view detail = {});

// The sysop's line for a fatal ending: "Fatal Error 53 during log entry: "
// + detail (the operation taken from the caller's text, without "Returning
// to board").
std::string FatalDiagnostic(int number, std::string_view suffix, std::string_view detail);

// The door's error rule for board files, given to the data code: error 70 is
// retried SHARING_RETRIES times one second apart (each statement its own
// retries, or with `sharedBudget` one budget for every statement of the
// operation), a refused shared open SHARED_OPEN_ATTEMPTS times in all; any
// other error, or one retry too many, ends through FatalErrorEnding with the
// operation's `suffix`.
class FatalPolicy final : public platform::ErrorPolicy {
 public:
  explicit FatalPolicy(Door& door, std::string_view suffix = FATAL_GENERAL, bool clearScreen = true,
                       bool sharedBudget = false);
  void StatementFailed(const platform::DosError& error, int retries) override;
  void OpenRefused(const platform::DosError& error, int attempt) override;

 private:
  Door& door_;
  std::string_view suffix_;
  bool clearScreen_;
  bool sharedBudget_;
  int budgetLeft_ = SHARING_RETRIES;
};

// Command code's form of platform::WithRetry under the door's rule. Opens
// are platform::OpenWithRetry with the door's DataAccess (shared in
// multinode mode) or its errorPolicy (shared in either mode).
void RunWithRetry(Door& door, const std::function<void()>& statement,
                  std::string_view suffix = FATAL_GENERAL, bool clearScreen = true);

// Closes the files the door holds open for the run (USERS.SYS, the
// conference file, the message base).
void CloseDoorFiles(Door& door);

// Endings of the program and the run-time error rules.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

struct Door;

// Thrown by every ending path once its steps are done; main returns `code`.
struct DoorExit {
  int code = 0;
};

constexpr std::string_view FATAL_GENERAL = " - Returning to board";
constexpr std::string_view FATAL_LOG_ENTRY = " during log entry - Returning to board";
constexpr std::string_view FATAL_GETSYSINFO = " - during getsysinfo Returning to board";
constexpr std::string_view FATAL_INPUT = " during input - Returning to board";
constexpr std::string_view FATAL_WRITING_MESSAGE = " writing message - Returning to board";
constexpr std::string_view FATAL_FINDLAST = " during FindLast - Returning to board";
constexpr std::string_view FATAL_NEWFILES = " during NewFiles - Returning to board";

// "Fatal Error " + number with its leading blank + suffix, 4 seconds, port
// closed, (screen cleared), program end. Never returns.
[[noreturn]] void FatalErrorEnding(Door& door, int number, std::string_view suffix,
                                   bool clearScreen = true);

// Runs `statement`; error 70 is retried up to 3 times one second apart, any
// other error (or a fourth 70) ends through FatalErrorEnding with `suffix`.
void RunWithRetry(Door& door, const std::function<void()>& statement,
                  std::string_view suffix = FATAL_GENERAL, bool clearScreen = true);

// Opens a file that multinode mode shares, under the open-retry guard: a
// refused open is repeated a bounded number of times, one second apart,
// before it is treated as fatal.
platform::DosFile OpenShared(Door& door, std::string_view path, platform::Access access,
                             platform::Sharing sharing, bool create = false);

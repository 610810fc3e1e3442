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

// Error 70 is retried this many times, one second apart.
constexpr int SHARING_RETRIES = 3;
// A shared open that is refused is tried this many times in all, one second
// apart, before it is fatal.
constexpr int SHARED_OPEN_ATTEMPTS = 10;

// A number as the door shows it: a leading blank when it is not negative.
std::string NumberWithBlank(long value);

// "Fatal Error " + number with its leading blank + suffix, 4 seconds, port
// closed, (screen cleared), files closed, home directory, console restored,
// program end. Never returns.
[[noreturn]] void FatalErrorEnding(Door& door, int number, std::string_view suffix,
                                   bool clearScreen = true);

// Runs `statement`; error 70 is retried up to 3 times one second apart, any
// other error (or a fourth 70) ends through FatalErrorEnding with `suffix`.
void RunWithRetry(Door& door, const std::function<void()>& statement,
                  std::string_view suffix = FATAL_GENERAL, bool clearScreen = true);

// Opens a file that multinode mode shares, under the open-retry guard: a
// refused open is repeated, one second apart, up to SHARED_OPEN_ATTEMPTS
// attempts in all, then ends through FatalErrorEnding with `suffix`. A
// missing file or path (DosError 53 or 76) and a bad name (64) are not
// retried: they are thrown at once for the caller to handle.
platform::DosFile OpenShared(Door& door, std::string_view path, platform::Access access,
                             platform::Sharing sharing, bool create = false,
                             std::string_view suffix = FATAL_GENERAL, bool clearScreen = true);

// Opens a file as the door's mode asks: in multinode mode shared as
// `multinodeSharing` under the open-retry guard, else a plain open without
// sharing locks.
platform::DosFile OpenForMode(Door& door, std::string_view path, platform::Access access,
                              platform::Sharing multinodeSharing, bool create = false,
                              std::string_view suffix = FATAL_GENERAL, bool clearScreen = true);

// Closes the files the door holds open for the run (USERS.SYS, the
// conference file, the message base).
void CloseDoorFiles(Door& door);

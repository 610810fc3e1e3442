// The error rule of the board's data files: error 70 (a file or range held by
// another node) is retried one second apart; any other error, or one 70 too
// many, ends the door with "Fatal Error N" and the operation's own text.
#pragma once

#include <string_view>
#include <utility>

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "platform/errors.h"

struct ErrorRule {
  std::string_view suffix = FATAL_GENERAL;
  bool clearScreen = true;
  int retries = SHARING_RETRIES;
  // true: every statement has its own retries; false: `retries` is one
  // budget shared by all statements run under this rule.
  bool perStatement = true;
};

template <class Statement>
auto Guarded(Door& door, ErrorRule& rule, Statement&& statement) -> decltype(statement()) {
  int localRetries = rule.retries;
  int& left = rule.perStatement ? localRetries : rule.retries;
  for (;;) {
    try {
      return statement();
    } catch (const platform::DosError& e) {
      if (e.number == platform::ERR_SHARING && left > 0) {
        --left;
        door.clock->Sleep(1);
        continue;
      }
      FatalErrorEnding(door, e.number, rule.suffix, rule.clearScreen);
    }
  }
}

// A statement under the general rule (its own 3 retries).
template <class Statement>
auto Guarded(Door& door, Statement&& statement) -> decltype(statement()) {
  ErrorRule rule;
  return Guarded(door, rule, std::forward<Statement>(statement));
}

// Under `rule` when one is given, else under the general rule.
template <class Statement>
auto GuardedBy(Door& door, ErrorRule* rule, Statement&& statement) -> decltype(statement()) {
  if (rule) return Guarded(door, *rule, std::forward<Statement>(statement));
  return Guarded(door, std::forward<Statement>(statement));
}

// Installs a rule for the file statements of the open message base for the
// length of one operation.
class ScopedBaseRule {
 public:
  ScopedBaseRule(Door& door, ErrorRule& rule) : door_(door), previous_(door.base.rule) {
    door.base.rule = &rule;
  }
  ~ScopedBaseRule() { door_.base.rule = previous_; }
  ScopedBaseRule(const ScopedBaseRule&) = delete;
  ScopedBaseRule& operator=(const ScopedBaseRule&) = delete;

 private:
  Door& door_;
  ErrorRule* previous_;
};

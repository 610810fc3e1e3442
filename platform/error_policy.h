// How a file operation meets a run-time error. Data code runs its file
// statements and opens through these helpers and never decides itself what
// an error means to the caller: the policy it is given does (the door's
// policy retries error 70 and ends the session with its fatal-error text).
#pragma once

#include <string_view>

#include "platform/errors.h"
#include "platform/files.h"

namespace platform {

class ErrorPolicy {
 public:
  // A file statement threw `error`; it has been run again `retries` times.
  // Returns when the statement is to be run once more (after any wait the
  // policy makes); otherwise throws.
  virtual void StatementFailed(const DosError& error, int retries) = 0;
  // A shared open was refused on attempt `attempt` (1 for the first). Returns
  // when the open is to be tried again; otherwise throws.
  virtual void OpenRefused(const DosError& error, int attempt) = 0;

 protected:
  ~ErrorPolicy() = default;
};

// Every error thrown on at once, as it was thrown: for callers with no retry
// rule of their own. (The helpers call a policy while the error is being
// handled, so a bare throw passes it on unchanged.)
class NoRetry final : public ErrorPolicy {
 public:
  void StatementFailed(const DosError&, int) override { throw; }
  void OpenRefused(const DosError&, int) override { throw; }
};

// Runs `statement` under `policy`.
template <class Statement>
auto WithRetry(ErrorPolicy& policy, Statement&& statement) -> decltype(statement()) {
  for (int retries = 0;; ++retries) {
    try {
      return statement();
    } catch (const DosError& error) {
      policy.StatementFailed(error, retries);
    }
  }
}

// Opens a board file. Shared (multinode): opened with `sharing`, and an
// open another node refuses goes to the policy; a missing file or path and a
// bad name are thrown at once, as waiting will not make them appear. Not
// shared: a plain open without sharing locks, its error thrown. A caller
// whose open is a statement of its operation runs it under WithRetry.
DosFile OpenWithRetry(ErrorPolicy& policy, std::string_view path, Access access, Sharing sharing,
                      bool shared, bool create = false);

}  // namespace platform

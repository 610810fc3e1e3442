// What data code is given to reach the board's shared files: whether other
// nodes share them, the clock it waits on and the rule for run-time errors.
#pragma once

#include "platform/clock.h"
#include "platform/error_policy.h"

namespace platform {

struct DataAccess {
  bool multinode = false;  // files opened shared, writes under the writers' lock
  Clock& clock;
  ErrorPolicy& policy;
};

// Opens a board file as OpenWithRetry does, shared as `sharing` (an open
// another node refuses going to the policy) in multinode mode, a plain open
// otherwise.
inline DosFile OpenWithRetry(const DataAccess& access, std::string_view path, Access mode,
                             Sharing sharing, bool create = false) {
  return OpenWithRetry(access.policy, path, mode, sharing, access.multinode, create);
}

}  // namespace platform

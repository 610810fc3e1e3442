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

}  // namespace platform

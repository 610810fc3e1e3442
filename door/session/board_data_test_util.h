// Shared set-up of the board data tests: the platform tests' temporary
// directory and file helpers, and a door in the test process whose current
// conference's message base is dir/MSGS.
#pragma once

#include <string>

#include "door/session/door.h"
#include "platform/test_temp_dir.h"
#include "testsupport/door_harness.h"

namespace boardfiles_test {

using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

struct BaseDoor {
  TempDir dir;
  testsupport::DoorHarness h{false};
  Door& door = h.door;
  std::string path = dir / "MSGS";

  BaseDoor() {
    door.conference.current.messageBase = path;
    door.board.callerLogPath = dir / "CALLER";
  }
};

}  // namespace boardfiles_test

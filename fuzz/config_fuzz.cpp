// Fuzz target: the door's configuration file, message catalogue and
// protocol list as the sysop may have written them, read as start-up reads
// them, the catalogue's opening texts shown through Print and the caller's
// protocol looked up; the system manager reads the same configuration
// file for its two keys. A refused line must end through the start-up failure,
// never otherwise.
#include <fcntl.h>

#include <cstdint>

#include "door/session/config.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/protocol_catalogue.h"
#include "fuzz/fuzz_support.h"
#include "sysmgr/startup.h"
#include "testsupport/fake_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = fuzz::SplitInput(data, size, 3);
  std::string cfg = fuzz::PutFile("KORVEX.CFG", parts[0]);
  fuzz::PutFile("KORVEX.MSG", parts[1]);
  fuzz::PutFile("PROTOCOL.KX", parts[2]);

  static int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  testsupport::FakeClock clock;
  Door door;
  door.clock = &clock;
  door.homeDir = fuzz::ScratchDir();
  door.terminal.console.Open(-1, devNull);
  try {
    LoadMessageCatalogue(door);
    for (int entry = 1; entry <= 8; ++entry) Print(door, door.catalogue.Entry(entry));
    ReadDoorConfig(door, cfg);
    const DoorConfig& config = door.config;
    fuzz::Check(config.bbsid.size() <= 8);
    WorkDirForms forms = ComputeWorkDirForms(config.work);
    fuzz::Check(forms.path.size() <= config.work.size());
    door.user.settings.protocolLetter = parts[0].empty() ? 'Z' : parts[0][0];
    LookUpProtocolName(door);
    if (door.protocol.protocolName != NO_PROTOCOL) {
      fuzz::Check(!SendBatchPath(door).empty());
      fuzz::Check(!ReceiveBatchPath(door).empty());
    }
  } catch (const DoorExit&) {
    // A refused line: the start-up failure has shown its entry.
  } catch (const platform::DosError&) {
    // A run-time error for the fatal-error handler.
  }
  // The system manager reads the same file for its PCB and USER keys.
  try {
    sysmgr::SysmConfig sysm = sysmgr::ReadSysmConfig(cfg);
    (void)sysm;
  } catch (const DoorExit&) {
    // A refused line: the start-up failure has shown its entry.
  } catch (const platform::DosError&) {
    // A run-time error for the fatal-error handler.
  }
  return 0;
}

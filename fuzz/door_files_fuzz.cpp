// Fuzz target: the board's door files for one call, PCBOARD.SYS and
// USERS.SYS, as the door reads them at set-up, and USERS.SYS written back
// as at set-up and log-off: what the door writes back is what it read,
// except the updated flag, and the bit fields are never written.
#include <cmath>
#include <cstdint>
#include <string>

#include "door/bbsdata/pcboard_sys.h"
#include "door/bbsdata/users_sys.h"
#include "door/settings/door_config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = fuzz::SplitInput(data, size, 2);
  std::string pcbSysPath = fuzz::PutFile("PCBOARD.SYS", parts[0]);
  std::string usersPath = fuzz::PutFile("USERS.SYS", parts[1]);
  platform::NoRetry policy;
  const platform::DataAccess shared{true, platform::SystemClock(), policy};
  try {
    PcboardSys call;
    ReadPcboardSys(call, pcbSysPath, shared);
    fuzz::Check(call.firstName.size() == 15 && call.connectSpeedField.size() == 5);
    fuzz::Check(call.errorCorrected.size() == 2);
    if (call.connectSpeedField != "Local") {
      double speed = NumericValue(call.connectSpeedField);
      fuzz::Check(std::isfinite(speed) && std::fabs(speed) < 100000);
    }
    WritePcboardSysAtLogOff(call, pcbSysPath, shared);
    std::string after = fuzz::ReadWhole(pcbSysPath);
    fuzz::Check(after.size() >= 128);
    fuzz::Check(after.compare(0, PCBSYS_KEPT,
                              std::string(reinterpret_cast<const char*>(call.pcbSys.data()),
                                          PCBSYS_KEPT)) == 0);
    if (parts[0].size() > 128) fuzz::Check(after.substr(128) == parts[0].substr(128));

    UsersSys users;
    users.usersSys = platform::DosFile::Open(usersPath, platform::Access::ReadWrite,
                                             platform::Sharing::DenyNone);
    LastReadTable lastRead{};
    ReadUsersSys(users, lastRead);
    fuzz::Check(users.registeredConfs.size() == users.areaCount);
    fuzz::Check(users.lockedOutConfs.size() == users.areaCount);
    ConferenceRights rights = RightsOf(users);
    for (int n = -1; n <= int(users.areaCount) * 8 + 8 && n < 4200; n += 7)
      ConferenceBit(rights.registered, n);
    fuzz::Check(HighestConference(500, users.areaCount) <= MAX_CONFERENCE_NUMBER);
    users.usersHeader.updatedFlag = 1;
    WriteUsersSys(users, lastRead);
    ReloadLastReadTable(users, lastRead);
    users.usersSys.Close();
    std::string written = fuzz::ReadWhole(usersPath);
    std::string expected(parts[1]);
    if (expected.size() > size_t(USERSHDR_UPDATED_FLAG)) expected[USERSHDR_UPDATED_FLAG] = 1;
    // Only the updated flag changes; a short file grows by the zeros it read as.
    fuzz::Check(written.size() >= expected.size());
    fuzz::Check(written.compare(0, expected.size(), expected) == 0);
  } catch (const platform::DosError&) {
    // A file error for the fatal-error path.
  }
  return 0;
}

// PCBOARD.SYS: one reader, the local values, and the log-off writer.
#include "door/bbsdata/pcboard_sys.h"

#include "platform/bytes.h"

using platform::Access;
using platform::Sharing;

// Moves the board's call record between a file, its raw bytes and the decoded fields. The file
// reader and the local filler both fill pcbSys first and then run DecodePcboardSys, so the fields
// come from the same offsets either way. The log-off writer takes its bytes from pcbSys, so a
// change made only to a decoded field does not reach the file.
void DecodePcboardSys(PcboardSys& r) {
  const uint8_t* sys = r.pcbSys.data();
  r.errorCorrected = platform::GetField(sys + PCBSYS_ERROR_CORRECTED, 2);
  r.connectSpeedField = platform::GetField(sys + PCBSYS_CONNECT_SPEED, 5);
  r.userRecordNumber = platform::GetS16(sys + PCBSYS_USER_RECORD);
  // Blank-padded as the board writes it; the zeros of a short file read as
  // an empty name, not as NUL bytes shown to the caller.
  r.firstName = platform::GetCString(sys + PCBSYS_FIRST_NAME, 15);
  r.firstName.resize(15, ' ');
  r.logonMinute = platform::GetS16(sys + PCBSYS_LOGON_MINUTE);
  r.timeUsed = platform::GetS16(sys + PCBSYS_TIME_USED);
  r.timeAllowed = platform::GetS16(sys + PCBSYS_TIME_ALLOWED);
  r.downloadAllowance = platform::GetS16(sys + PCBSYS_DOWNLOAD_ALLOWANCE);
  r.currentConference = sys[PCBSYS_CURRENT_CONFERENCE];
  r.minutesRemaining = platform::GetS16(sys + PCBSYS_MINUTES_REMAINING);
  r.nodeNumber = sys[PCBSYS_NODE_NUMBER];
  r.comPort = char(sys[PCBSYS_COM_PORT]);
  if (sys[PCBSYS_GRAPHICS] == 'Y') r.ansiGraphics = true;
}

void ReadPcboardSys(PcboardSys& r, const std::string& path, const platform::DataAccess& access) {
  platform::WithRetry(access.policy, [&] {
    // Cleared inside the retried step, so bytes from a failed attempt cannot mix with the next
    // one. A 100-byte file leaves bytes 100 to 143 zero, and minutesRemaining at 109 decodes as 0.
    r.pcbSys.fill(0);
    platform::DosFile file =
        platform::OpenWithRetry(access.policy, path, Access::Read,
                                access.multinode ? Sharing::DenyNone : Sharing::Compatible, true);
    file.ReadAt(0, r.pcbSys.data(), r.pcbSys.size());
  });
  DecodePcboardSys(r);
}

void FillLocalPcboardSys(PcboardSys& r, int16_t logonMinute) {
  auto& sys = r.pcbSys;
  // Clearing comes before the values below; fields not set here, such as timeUsed and nodeNumber,
  // then decode as 0.
  sys.fill(0);
  sys[PCBSYS_GRAPHICS] = 'Y';
  platform::PutField(&sys[PCBSYS_FIRST_NAME], 15, "SYSOP");
  platform::PutField(&sys[PCBSYS_CONNECT_SPEED], 5, "Local");
  platform::PutS16(&sys[PCBSYS_USER_RECORD], 1);
  platform::PutS16(&sys[PCBSYS_MINUTES_REMAINING], 100);
  platform::PutS16(&sys[PCBSYS_LOGON_MINUTE], logonMinute);
  DecodePcboardSys(r);
}

void WritePcboardSysAtLogOff(const PcboardSys& r, const std::string& path,
                             const platform::DataAccess& access) {
  platform::WithRetry(access.policy, [&] {
    platform::DosFile file =
        platform::OpenWithRetry(access, path, Access::Write, Sharing::DenyWrite, true);
    file.WriteAt(0, r.pcbSys.data(), PCBSYS_KEPT);
    const std::string blanks(PCBSYS_BLANKED, ' ');
    // The 122 blanks cover bytes 6 to 127; bytes 128 to 143 are not written.
    file.WriteAt(PCBSYS_KEPT, blanks.data(), blanks.size());
    file.Close();
  });
}

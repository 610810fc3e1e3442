// Fuzz target: a damaged KORVEX.USR met by the door (the caller's record
// found or created, changed and saved, then found again), by the system
// manager (its start-up, every record read and shown, its name search) and
// by one KXADD and one KXDEL pass. A file the
// door refuses as damaged is left as it was (but for the header's repair);
// the tools never change the header or the file's length.
#include <fcntl.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "conftools/global_conference.h"
#include "door/settings/door_user.h"
#include "fuzz/fuzz_support.h"
#include "sysmgr/editor_screen.h"
#include "sysmgr/startup.h"
#include "sysmgr/system_manager.h"
#include "testsupport/fake_clock.h"
#include "userfile/user_file.h"

namespace {

void DoorSession(std::string_view fileBytes, const std::string& name) {
  const std::string path = fuzz::PutFile("KORVEX.USR", fileBytes);
  DoorConfig config;
  config.user = fuzz::ScratchDir();
  config.defaultConfs = "0,1,2,";
  config.force = ",3,";
  testsupport::FakeClock clock;
  platform::NoRetry policy;
  const platform::DataAccess access{false, clock, policy};
  DoorUserState user;
  try {
    LoadUserSettings(user, config, name, access);
  } catch (const userfile::UserFileDamaged&) {
    // Nothing written but the header's one-step repair, which every open
    // makes before the tree is walked.
    std::string after = fuzz::ReadWhole(path);
    fuzz::Check(after.size() == fileBytes.size());
    if (after.size() >= 4) after.replace(2, 2, fileBytes.substr(2, 2));
    fuzz::Check(after == fileBytes);
    return;
  } catch (const platform::DosError&) {
    return;
  }
  platform::DosFile file =
      platform::DosFile::Open(path, platform::Access::Read, platform::Sharing::DenyNone);
  userfile::UserFileHeader header = userfile::ReadUserFileHeader(file);
  fuzz::Check(user.currentRecord >= 1 && user.currentRecord <= header.userCount);
  fuzz::Check(user.conferenceMap.size() == size_t(user.highestConference) + 1);
  fuzz::Check(userfile::NameKey(user.settings.userName) == userfile::NameKey(name));
  file.Close();

  ++user.settings.packetsUploaded;
  userfile::CountUpload(user.settings, 7);
  if (!user.conferenceMap.empty()) user.conferenceMap[0] ^= 1;
  try {
    SaveUserSettings(user, config, access);
    DoorUserState again;
    LoadUserSettings(again, config, name, access);
    fuzz::Check(!again.newUser && again.currentRecord == user.currentRecord);
    fuzz::Check(again.settings.packetsUploaded == user.settings.packetsUploaded);
    fuzz::Check(again.settings.ownRecord == user.currentRecord);
    fuzz::Check(again.conferenceMap.size() == user.conferenceMap.size());

    file = platform::DosFile::Open(path, platform::Access::Read, platform::Sharing::DenyNone);
    header = userfile::ReadUserFileHeader(file);
    userfile::UserLookup found = userfile::FindUser(file, header, name);
    fuzz::Check(found.record == user.currentRecord);
  } catch (const platform::DosError&) {
    // The caller's own record can hold links that a later search refuses.
  }
}

// KXSYSM on the file: its configuration and a small board beside it.
void SystemManagerPass(std::string_view fileBytes, const std::string& name) {
  static bool boardWritten = false;
  if (!boardWritten) {
    std::string dat;
    for (int line = 1; line <= 180; ++line)
      dat += (line == 31 ? fuzz::ScratchDir() + "CNAMES" : "LINE " + std::to_string(line)) + "\r\n";
    fuzz::PutFile("PCBOARD.DAT", dat);
    std::string conferences(2 + 2 * 548, '\0');
    conferences[0] = char(548 & 0xFF);
    conferences[1] = char(548 >> 8);
    conferences.replace(2, 4, "MAIN");
    conferences.replace(2 + 548, 4, "TECH");
    fuzz::PutFile("CNAMES.@@@", conferences);
    fuzz::PutFile("SYSM.CFG",
                  "PCB=" + fuzz::ScratchDir() + "\r\nUSER=" + fuzz::ScratchDir() + "\r\n");
    boardWritten = true;
  }
  fuzz::PutFile("KORVEX.USR", fileBytes);
  static int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  platform::Console console;
  console.Open(-1, devNull);
  testsupport::FakeClock clock;
  sysmgr::SystemManager s;
  s.console = &console;
  s.clock = &clock;
  s.configPath = fuzz::ScratchDir() + "SYSM.CFG";
  try {
    sysmgr::StartUp(s);
    fuzz::Check(s.header.userCount >= 1);
    fuzz::Check(s.conferenceNames.size() == 2);
    for (int n = 1; n <= s.header.userCount && n <= 64; ++n) {
      sysmgr::ReadRecord(s, n);
      fuzz::Check(s.conferenceMap.size() == size_t(s.header.highestConference) + 1);
      sysmgr::DrawEditorScreen(s);
      sysmgr::ShowRecord(s);
    }
    userfile::FindUser(s.userFile, s.header, name);
  } catch (const sysmgr::SysmExit&) {
    // A file the editor refuses: its message shown, the run ended.
  } catch (const platform::DosError&) {
    // A record cut short or a damaged link: the editor's error path.
  }
}

void ToolPasses(std::string_view fileBytes, const std::string& list) {
  for (userfile::ListOperation operation : {userfile::LIST_SELECT, userfile::LIST_DROP}) {
    const std::string path = fuzz::PutFile("KORVEX.USR", fileBytes);
    std::ostringstream out;
    // 1: refused or failed, nothing changed.
    const int code =
        conftools::RunGlobalConference(operation, list, out, false, fuzz::ScratchDir());
    fuzz::Check(code == 0 || code == 1);
    std::string after = fuzz::ReadWhole(path);
    fuzz::Check(after.size() == fileBytes.size());
    fuzz::Check(after.compare(0, std::min<size_t>(16, after.size()), fileBytes.substr(0, 16)) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = fuzz::SplitInput(data, size, 2);
  std::string name(parts[0].substr(0, 25));
  DoorSession(parts[1], name);
  SystemManagerPass(parts[1], name);
  ToolPasses(parts[1], std::string(parts[0]));
  return 0;
}

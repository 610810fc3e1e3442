// A door in a temporary board directory for the tests of the prompt, the
// endings and the protocol dialogue: the harness's fake clock, screen and
// caller line, plus PCBOARD.SYS, USERS.SYS and a caller log on disk.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/session/door.h"
#include "platform/files.h"
#include "testsupport/door_harness.h"
#include "testsupport/temp_dir.h"

namespace watchdog_test {

constexpr const char* CALLER_NAME = "JOHN DOE                 ";  // 25
constexpr const char* FIRST_NAME = "JOHN           ";             // 15

struct SessionFixture {
  explicit SessionFixture(bool remote = true) : h(remote), temp("kxwatch"), dir(temp.path + "/") {
    oldCwd = std::filesystem::current_path().string();
    Door& d = h.door;
    d.homeDir = dir;
    d.config.pcb = dir;
    d.board.callerLogPath = dir + "CALLER";
    d.board.goodbyeFile = dir + "GOODBYE";
    auto& e = d.catalogue.entries;
    e[107] = "Protocol now in use (";
    e[108] = "Your time is used up.";
    e[109] = "No key pressed for too long.";
    e[110] = "Carrier lost.";
    e[111] = "Logging off in #10# seconds, H hangs up, Enter stays;";
    e[112] = "Back to the board...";
    e[114] = "Press any key;";
    d.session.callerName = CALLER_NAME;
    d.session.firstName = FIRST_NAME;
    d.session.doorStartTime = 12 * 3600;  // the fake clock starts at noon
    d.session.doorStartMinute = 720;
    d.session.logonMinute = 715;
    d.session.minutesRemaining = 60;
    d.session.connectSpeed = 9600;
    d.session.comPort = '1';
    for (int i = 0; i < 6; ++i) d.session.pcbSys[size_t(i)] = uint8_t('A' + i);
    // PCBOARD.SYS as the board left it: 144 bytes of 'p'.
    WriteFile("PCBOARD.SYS", std::string(144, 'p'));
    // USERS.SYS with no conference areas; minutesToday 5.
    std::string users(40 + 218, '\0');
    users[40 + 180] = 5;
    WriteFile("USERS.SYS", users);
    d.session.usersRecord.minutesToday = 5;
    d.session.usersSys = platform::DosFile::Open(dir + "USERS.SYS", platform::Access::ReadWrite,
                                                 platform::Sharing::Compatible);
  }
  ~SessionFixture() { std::filesystem::current_path(oldCwd); }

  Door& door() { return h.door; }

  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir + name, std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(dir + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir + name); }

  // The caller's end of the line after a session end: true when the door
  // shut it (DTR dropped), false while it is still up.
  bool LineDropped() {
    h.TakeCaller();
    char byte;
    ssize_t n = recv(h.callerFd, &byte, 1, MSG_DONTWAIT);
    return n == 0;
  }

  testsupport::DoorHarness h;
  testsupport::TempDir temp;
  std::string dir;  // the temporary directory, with its trailing "/"
  std::string oldCwd;
};

// One caller-log line as the board stores it: 62 characters and CR LF.
inline std::string LogLineBytes(const std::string& text) {
  std::string line = text.substr(0, 62);
  line.resize(62, ' ');
  return line + "\r\n";
}

}  // namespace watchdog_test

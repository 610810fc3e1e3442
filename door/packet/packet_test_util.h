// A door set up on a whole test board for the packet tests: the board on a
// temporary drive C:, the caller on COM1 (a socket pair) or at the console,
// scripted answers, and an archiver that keeps a copy of every packed file.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>

#include "door/packet/packet_build.h"
#include "door/session/door.h"
#include "door/session/session_context.h"
#include "door/session/startup.h"
#include "platform/test_temp_dir.h"
#include "testsupport/board_writer.h"
#include "testsupport/door_harness.h"

namespace packet_test {

using platform::testing::ReadFile;
using platform::testing::WriteFile;
using testsupport::MessagePlan;

// Builds a throwaway board on disk, starts a door session on it and lets a test drive a download
// with scripted keystrokes. A test adjusts the plan, calls Start, queues replies with Answer, runs
// Download, and then looks at the packed copies, the output or the stored pointers. Plan changes
// have to come before Start, because that is where the plan is written out and the session made
// from it. Queued replies are handed over one at a time from the harness's idle callback, and
// callerEnd decides whether typing and output pass through the socket pair or the console.
inline MessagePlan Msg(int32_t number, const std::string& to = "ALL",
                       const std::string& from = "SYSOP", std::string text = "") {
  MessagePlan m;
  m.number = number;
  m.toName = to;
  m.fromName = from;
  m.text = std::move(text);
  return m;
}

struct PacketFixture {
  // Declared first, so it is destroyed last and is ready when capture and sendLog are built from
  // it.
  platform::testing::TempDir tmp;
  testsupport::BoardPlan plan;
  testsupport::BoardPaths paths;
  std::unique_ptr<testsupport::DoorHarness> harness;
  std::unique_ptr<platform::testing::ScopedCwd> cwd;
  std::unique_ptr<platform::testing::ScopedEnv> drive, com;
  // Both stay -1 in a local session; Feed, Caller and the destructor test for that.
  int callerEnd = -1, portEnd = -1;
  std::deque<std::string> script;
  std::string capture = tmp / "packed";  // the archiver's copies
  std::string sendLog = tmp / "sent";    // what the send batch was given

  explicit PacketFixture(bool remote = true) {
    plan.sampleDoorFiles = true;
    plan.caller.name = "JOHN DOE";
    plan.caller.firstName = "JOHN";
    plan.caller.registered = {0, 1, 2, 3, 4, 5, 6, 7};
    plan.caller.lastRead = {0, 0, 0, 0, 0, 0, 0, 0};
    plan.call.connectSpeed = remote ? "9600" : "Local";
    plan.call.comPort = remote ? '1' : '0';
    plan.call.graphics = false;
    plan.doorUser.present = true;
    plan.doorUser.protocolLetter = 'Z';
    plan.doorUser.optionFlags = 0;
    plan.doorUser.optionFlags2 = userfile::OPT2_PERSONAL_INDEX;
    plan.doorUser.selected = {{0, 1}, {1, 1}};
    plan.conferences.resize(2);
    plan.conferences[0].record.name = "MAIN BOARD";
    plan.conferences[1].record.name = "GENERAL";
  }
  ~PacketFixture() {
    // The door holds portEnd by number through KORVEX_COM1, so it has to be gone before the
    // descriptors are closed.
    harness.reset();
    for (int fd : {callerEnd, portEnd})
      if (fd >= 0) close(fd);
  }

  // Usable only after SetUp; the harness pointer is null until then.
  Door& door() { return harness->door; }
  std::string Work(const std::string& name) const { return paths.doorDir + "/KXWORK/" + name; }
  std::string Packed(const std::string& name) const { return ReadFile(capture + "/" + name); }

  // Writes the board and sets the session up as the door does at start.
  void Start(int sendExit = 0) {
    // Write fills in paths, which SetUp needs for the working directory. A test that wants to
    // change board files calls the two itself and edits in between.
    Write(sendExit);
    SetUp();
  }
  void Write(int sendExit = 0) {
    paths = testsupport::WriteBoard(tmp.path, plan);
    drive = std::make_unique<platform::testing::ScopedEnv>("KORVEX_DRIVE_C", paths.root.c_str());
    std::string catalogue;
    // Entry n reads "E" plus its number, so a test can tell from the output which text was
    // printed; only 142 differs.
    for (int n = 1; n <= 200; ++n)
      catalogue += (n == 142 ? std::string("Korvex v#.##") : "E" + std::to_string(n)) + "\r\n";
    WriteFile(paths.doorDir + "/KORVEX.MSG", catalogue);
    // Stands in for the transfer program: it records its arguments and exits with sendExit, so a
    // nonzero value plays a failed transfer.
    WriteFile(paths.doorDir + "/KXSZ", "#!/bin/sh\necho \"$@\" > '" + sendLog + "'\nexit " +
                                           std::to_string(sendExit) + "\n");
    chmod((paths.doorDir + "/KXSZ").c_str(), 0755);
    // Takes the "@" argument as the list, skips options and treats the remaining one as the
    // packet. Carriage returns are stripped because the shell would otherwise keep them in the
    // file names. A listed file that cannot be copied ends the script with 1, which Compress sees
    // as a failure.
    WriteFile(tmp / "archiver",
              "#!/bin/sh\n"
              "for a; do case $a in @*) list=${a#@};; -*) ;; *) packet=$a;; esac; done\n"
              "mkdir -p '" +
                  capture +
                  "'\n"
                  "tr -d '\\r' < \"$list\" > '" +
                  capture +
                  "/.list'\n"
                  "while IFS= read -r f; do cp \"$f\" '" +
                  capture + "/' || exit 1; done < '" + capture +
                  "/.list'\n"
                  "zip -q -j \"$packet\" -@ < '" +
                  capture + "/.list'\n");
  }
  void SetUp() {
    if (plan.call.connectSpeed != "Local") {
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
      int size = 1 << 20;
      // Nothing reads the caller's end while the door is running, so the output has to fit in the
      // socket buffer or the door's writes could stall.
      for (int fd : pair) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      callerEnd = pair[0];
      portEnd = pair[1];
      com = std::make_unique<platform::testing::ScopedEnv>(
          "KORVEX_COM1", ("fd:" + std::to_string(portEnd)).c_str());
    }
    cwd = std::make_unique<platform::testing::ScopedCwd>(paths.doorDir);
    harness = std::make_unique<testsupport::DoorHarness>(false);
    harness->door.session.localSession = false;
    harness->onIdle = [this] { Feed(); };
    int rc = harness->RunUntilExit([&] {
      StartUp(harness->door, plan.call.connectSpeed == "Local" ? "LOCAL" : "");
      PrepareSession(harness->door);
    });
    // Here -1 means the steps returned normally; an exit during startup leaves no session to test.
    if (rc != -1) std::abort();
    // Without PKZIP in this text CompressionCommand adds no speed option.
    door().config.zip = "/bin/sh '" + tmp / "archiver" + "'";
    // Startup output is thrown away on both channels, so a test sees only what follows.
    Caller();
    harness->TakeScreen();
  }

  // Each piece is typed (by the caller, or at the console in a local
  // session) when the door next waits with nothing to read.
  void Answer(const std::string& piece) { script.push_back(piece); }
  void Feed() {
    if (script.empty()) return;
    std::string piece = script.front();
    script.pop_front();
    if (callerEnd >= 0)
      (void)!write(callerEnd, piece.data(), piece.size());
    else
      harness->TypeLocal(piece);
  }

  // Runs the download; returns the DoorExit code, or -1 when it returned.
  int Download() {
    return harness->RunUntilExit([&] { BuildPacket(door()); });
  }

  // Each call consumes what it returns. MSG_DONTWAIT ends the loop once nothing is queued, where a
  // plain recv would block.
  std::string Caller() {
    if (callerEnd < 0) return harness->TakeScreen();
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(callerEnd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      bytes.append(buffer, size_t(n));
    return bytes;
  }

  // Read back from the users file, not from door.lastRead, so it shows what was really saved.
  std::vector<int32_t> StoredPointers() {
    return testsupport::ReadUsersSys(paths.usersSys).lastRead;
  }
};

}  // namespace packet_test

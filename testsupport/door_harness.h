// A door inside the test process: fake clock, the local screen and keyboard
// on pipes, the caller's line on a socket pair. Scripted input is delivered
// one piece each time the door waits with nothing to read, so prompts that
// first discard pending input still see it.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "door/session/door.h"
#include "testsupport/fake_clock.h"

namespace testsupport {

struct DoorHarness {
  // remote: the caller's line is open (remoteSession set); ansi: ansiGraphics.
  explicit DoorHarness(bool remote = true, bool ansi = false);
  ~DoorHarness();
  DoorHarness(const DoorHarness&) = delete;
  DoorHarness& operator=(const DoorHarness&) = delete;

  testsupport::FakeClock clock;
  Door door;

  // Queued input: each piece is written when the door next waits idle.
  void ScriptCaller(const std::string& bytes);
  void ScriptLocal(const std::string& bytes);
  // Raises the sysop's F10 key as a queued event.
  void ScriptF10();
  // Closes the caller's end of the line (carrier loss) as a queued event.
  void ScriptHangUp();
  // Immediate input.
  void TypeCaller(const std::string& bytes);
  void TypeLocal(const std::string& bytes);
  void HangUp();

  // Everything received since the last call.
  std::string TakeCaller();
  std::string TakeScreen();
  bool ScriptEmpty() const { return script.empty(); }

  // Runs `body`; returns the DoorExit code, or -1 when body returned.
  int RunUntilExit(const std::function<void()>& body);

  // Also called on every idle wait, after the scripted piece (may be empty).
  std::function<void()> onIdle;

  int screenRead = -1;
  int keyboardWrite = -1;
  int callerFd = -1;

 private:
  struct Piece {
    enum Kind { Caller, Local, F10, LineDrop } kind;
    std::string bytes;
  };
  void Idle();
  void Drain();
  std::deque<Piece> script;
  int consoleIn_ = -1, consoleOut_ = -1, portFd_ = -1;
  std::string callerBuffer, screenBuffer;
};

}  // namespace testsupport

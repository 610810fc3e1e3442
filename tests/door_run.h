// One run of the real door for the end-to-end tests: a board written into a
// temporary drive C:, the caller on a pseudo-terminal, the sysop's screen on
// another.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/board_writer.h"
#include "testsupport/pty_process.h"
#include "testsupport/temp_dir.h"

namespace e2e {

inline const char* const PROMPT = " Korvex Command? ";

// Control bytes spelled out, for failure messages.
inline std::string Visible(const std::string& bytes) {
  std::string out;
  for (char byte : bytes) {
    const auto ch = uint8_t(byte);
    if (ch == '\r')
      out += "\\r";
    else if (ch == '\n')
      out += "\\n\n";
    else if (ch < 32 || ch > 126)
      out += "\\x" + std::string(1, "0123456789ABCDEF"[ch >> 4]) + "0123456789ABCDEF"[ch & 15];
    else
      out += char(ch);
  }
  return out;
}

using testsupport::TempDir;

struct DoorRun {
  TempDir dir;
  testsupport::BoardPaths paths;
  // KORVEX.MSG as the test wants it; empty: the sample's catalogue.
  std::vector<std::string> catalogue;
  // The board's door files as written, before the door ran.
  std::string pcbSysBefore, usersSysBefore;
  std::unique_ptr<testsupport::PtyProcess> door;

  void Write(const testsupport::BoardPlan& plan) {
    paths = testsupport::WriteBoard(dir.path, plan);
    if (!catalogue.empty()) testsupport::WriteTextLines(paths.doorDir + "/KORVEX.MSG", catalogue);
    pcbSysBefore = testsupport::ReadFileBytes(paths.pcboardSys);
    usersSysBefore = testsupport::ReadFileBytes(paths.usersSys);
  }

  void Launch(
      std::vector<std::string> args = {},
      testsupport::PtyProcessOptions::LineMode line = testsupport::PtyProcessOptions::LINE_PATH,
      std::vector<std::pair<std::string, std::string>> env = {}, bool localPty = true) {
    testsupport::PtyProcessOptions options;
    options.program = std::string(KORVEX_BIN_DIR) + "/korvex";
    options.args = std::move(args);
    options.workDir = paths.doorDir;
    options.line = line;
    options.env = std::move(env);
    options.localPty = localPty;
    options.env.push_back({"KORVEX_DRIVE_C", dir.path});
    options.env.push_back({"PATH", std::string(KORVEX_BIN_DIR) + ":/usr/bin:/bin"});
    door = std::make_unique<testsupport::PtyProcess>(options);
  }

  void Start(
      const testsupport::BoardPlan& plan, std::vector<std::string> args = {},
      testsupport::PtyProcessOptions::LineMode line = testsupport::PtyProcessOptions::LINE_PATH,
      std::vector<std::pair<std::string, std::string>> env = {}, bool localPty = true) {
    Write(plan);
    Launch(std::move(args), line, std::move(env), localPty);
  }

  // Waits for `text` from the caller's line after `from`.
  void Await(const std::string& text, size_t from = 0) {
    ASSERT_TRUE(door->WaitForCaller(text, 10, from))
        << "waiting for " << Visible(text) << "\ncaller got: " << Visible(door->CallerOutput())
        << "\nscreen: " << door->ScreenOutput();
  }
  // Waits for the main prompt (the caller's copy) after `from`.
  void AwaitPrompt(size_t from = 0) { Await(PROMPT, from); }

  // Types once the door waits for input: prompts discard what came before.
  void AnswerCaller(const std::string& keys) {
    ASSERT_TRUE(door->WaitUntilWaiting()) << "the door does not wait for input";
    door->TypeCaller(keys);
  }
  void AnswerLocal(const std::string& keys) {
    ASSERT_TRUE(door->WaitUntilWaiting()) << "the door does not wait for input";
    door->TypeLocal(keys);
  }

  testsupport::ExitStatus AwaitExit() {
    testsupport::ExitStatus status = door->WaitExit(15);
    EXPECT_TRUE(status.ended) << "door still running; caller got: " << door->CallerOutput();
    return status;
  }

  // Leaves a dialogue with Q and the door with Q at its prompt.
  void QuitDialogueAndDoor() {
    size_t from = door->CallerOutput().size();
    AnswerCaller("q\r");
    AwaitPrompt(from);
    AnswerCaller("q\r");
    EXPECT_EQ(AwaitExit().code, 0);
  }
};

// The caller's bytes with the local screen's extra CR of every line end
// past the 20th removed: the lines as the caller reads them.
inline std::string Lines(std::string bytes) {
  for (size_t at; (at = bytes.find("\r\r\n")) != std::string::npos;) bytes.erase(at, 1);
  return bytes;
}

}  // namespace e2e

// One run of the real door for the end-to-end tests: a board written into a
// temporary drive C:, the caller on a pseudo-terminal, the sysop's screen on
// another.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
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

// A caller known to the door with three new messages in conference 0 and
// Zmodem as protocol; remote at 9600 bps on COM1 unless the call is local.
inline testsupport::BoardPlan CallerWithMail(bool local = false) {
  testsupport::BoardPlan plan;
  plan.caller.lastRead = {1};
  plan.caller.registered = {0};
  plan.call.connectSpeed = local ? "Local" : "9600";
  plan.call.comPort = '1';
  plan.call.graphics = false;
  plan.conferences.resize(1);
  plan.conferences[0].record.name = "MAIN BOARD";
  for (int32_t n = 1; n <= 4; ++n) {
    testsupport::MessagePlan m;
    m.number = n;
    m.toName = "ALL";
    m.fromName = "MARY SMITH";
    m.subject = "Note " + std::to_string(n);
    m.text = "Text of message " + std::to_string(n) + "\xE3";
    plan.conferences[0].messages.push_back(m);
  }
  plan.doorUser.present = true;
  plan.doorUser.protocolLetter = 'Z';
  return plan;
}

// What the door wrote for the sysop once it had put the terminal back: its
// "korvex: " lines, as the local screen showed them ("" when none).
inline std::string SysopLines(const std::string& screen) {
  size_t restored = screen.rfind("\x1b[r");
  if (restored == std::string::npos) return "";
  size_t first = screen.find("korvex: ", restored);
  return first == std::string::npos ? "" : screen.substr(first);
}

// Every file of the board's PCB directory (the door files, the caller log,
// the message bases), by path, as it stands now.
inline std::map<std::string, std::string> BoardFiles(const testsupport::BoardPaths& paths) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(paths.pcbDir))
    if (entry.is_regular_file())
      files[entry.path().string()] = testsupport::ReadFileBytes(entry.path().string());
  return files;
}

// The caller's bytes with the local screen's extra CR of every line end
// past the 20th removed: the lines as the caller reads them.
inline std::string Lines(std::string bytes) {
  for (size_t at; (at = bytes.find("\r\r\n")) != std::string::npos;) bytes.erase(at, 1);
  return bytes;
}

}  // namespace e2e

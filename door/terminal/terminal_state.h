// The terminal layer's session state: console, port, line counter, status
// lines, typed-ahead words.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/serial.h"

struct TerminalState {
  platform::Console console;
  platform::SerialPort port;
  int16_t lineCounter = 0;
  std::string statusLine1 = std::string(79, ' ');
  std::string statusLine2 = std::string(79, ' ');
  std::string commandStack;
  int16_t wholeLineMode = 0;
  bool suppressMissingWarning = false;
  bool inChat = false;
  int chatsRun = 0;  // chats held so far: a wait that held one restarts its time-out
  bool f10Enabled = false;
};

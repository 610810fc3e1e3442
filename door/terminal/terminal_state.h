// The terminal layer's session state (console, port, line counter, status
// lines, typed-ahead words) and what the session lends it for an operation.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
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

// The events the terminal notices while it waits: the caller's carrier is
// gone, or the sysop pressed F10. The terminal reports them at its safe
// points (HandleEvents); what they lead to is the session's business.
class TerminalEvents {
 public:
  virtual void CarrierLost() = 0;
  virtual void ChatRequested() = 0;

 protected:
  ~TerminalEvents() = default;
};

// One terminal operation's view of the session: the state it works on, the
// clock it waits on, the caller's line as set up, and who hears of events.
struct TerminalLine {
  TerminalState& terminal;
  platform::Clock& clock;
  bool remote = false;      // a remote session: the caller's line is used
  bool ansi = false;        // the caller has ANSI graphics
  bool colourCodes = true;  // COLORIZE is not NO
  int16_t minutesLeft = 0;  // bounds the input and chat time-outs
  TerminalEvents* events = nullptr;
};

// The door's session: every record the operations of the door work on,
// owned by one object for the whole run.
#pragma once

#include <string>

#include "door/bbsdata/board_config.h"
#include "door/bbsdata/message_base.h"
#include "door/replies/protocol.h"
#include "door/session/config.h"
#include "door/session/session_context.h"
#include "door/session/watchdog.h"
#include "door/settings/door_user.h"
#include "door/terminal/terminal_state.h"
#include "platform/clock.h"

struct Door {
  platform::Clock* clock = &platform::SystemClock();

  // Start-up (home directory, catalogue, configuration, work directory).
  std::string homeDir;    // current directory at start-up + "/"
  std::string homeDrive;  // first two characters of homeDir
  MessageCatalogue catalogue;
  DoorConfig config;
  WorkDirForms workDir;
  std::string configFileName;

  SessionContext session;
  TerminalState terminal;
  WatchdogState watchdog;
  BoardConfig board;
  ConferenceState conference;
  LastReadTable lastRead{};
  MessageBase base;
  DoorUserState user;
  ProtocolState protocol;
};

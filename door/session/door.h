// The door's session: every record the operations of the door work on,
// owned by one object for the whole run.
#pragma once

#include <string>
#include <vector>

#include "boardfiles/board_config.h"
#include "boardfiles/message_base.h"
#include "door/session/config.h"
#include "door/session/fatal.h"
#include "door/session/protocol_catalogue.h"
#include "door/session/session_context.h"
#include "door/session/watchdog.h"
#include "door/terminal/terminal_state.h"
#include "doorfiles/door_user.h"
#include "platform/clock.h"
#include "platform/files.h"

struct Door;

// The session's answer to the terminal's events: the carrier-loss path and
// the sysop chat.
class DoorEvents final : public TerminalEvents {
 public:
  explicit DoorEvents(Door& door) : door_(door) {}
  void CarrierLost() override;
  void ChatRequested() override;

 private:
  Door& door_;
};

struct Door {
  platform::Clock* clock = &platform::SystemClock();

  // Start-up (home directory, catalogue, configuration, work directory).
  std::string homeDir;  // current directory at start-up + "/"
  MessageCatalogue catalogue;
  DoorConfig config;
  WorkDirForms workDir;
  std::string configFileName;
  std::string exitDiagnostic;  // the sysop's line about how the run ended
  // Lines for the sysop kept for the end of the run (standard error is the
  // local screen's terminal), in the order they arose.
  std::vector<std::string> sysopNotes;
  platform::DirectoryLock nodeLock;  // the work directory, for the whole run
  // The work directory emptied after a download, finished before the
  // directory is used again or the run ends.
  platform::BackgroundDeletion workDirEmptying;

  SessionContext session;
  TerminalState terminal;
  WatchdogState watchdog;
  BoardConfig board;
  ConferenceState conference;
  LastReadTable lastRead{};
  MessageBase base;
  DoorUserState user;
  ProtocolState protocol;
  DoorEvents events{*this};
  // The door's rule for run-time errors of the board's files, ending with
  // the general text; an operation with a text of its own makes its own.
  FatalPolicy errorPolicy{*this};
};

// The operations of the layers below in the form command code calls them:
// on the door's own records.
#include "door/session/board_data.h"
#include "door/session/terminal_io.h"

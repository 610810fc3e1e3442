// The board's data files on the door's records: each operation of
// door/bbsdata/ and door/settings/ under the door's error rule, with what
// they report turned into the caller's and the log's texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/bbsdata/board_config.h"
#include "door/bbsdata/message_base.h"
#include "door/bbsdata/message_writer.h"
#include "door/settings/door_user.h"
#include "platform/data_access.h"

struct Door;

// What the data layers are given to reach the board's files: the
// configuration's sharing mode, the door's clock and its error rule (the
// general one, or `policy` for an operation with an ending text of its own).
// Built on each use from those records, so it always follows them.
platform::DataAccess DataAccessOf(Door& door);
platform::DataAccess DataAccessOf(Door& door, platform::ErrorPolicy& policy);

// PCBOARD.DAT into door.board; a short file ends the session (error 62).
void ReadBoardConfig(Door& door);
// The conference file, open for the run; a file that is not the board's
// ends the session with a note on the local screen.
void OpenConferenceFile(Door& door);
// The table of the conferences the caller may read, up to the caller's
// highest conference, names capitalised as configured.
void BuildConferenceTable(Door& door);

// The current conference's message base. A conference whose message file
// or index does not exist gives false and a caller-log line.
bool OpenMessageBase(Door& door, bool withIndex = true);
// A bad date shows catalogue entry 115 and sets error to -1; otherwise
// error is 0. File errors end with the "during FindLast" text.
void FindLastByDate(Door& door, std::string_view mmddyy, int16_t& error);
// Posts the messages (AppendMessages), or door.base.newHeader and newText,
// with the replied marks unless the caller posts with the net status
// option; file errors end with the "writing message" text after three
// retries in all.
void AppendMessages(Door& door, std::vector<NewMessage>& messages, PostSteps steps = {});
void AppendMessage(Door& door, PostSteps steps = {});
// Whether the open base counts message n as the post of that check.
bool HoldsPostedMessage(Door& door, int32_t n, uint64_t check);
void MarkReplied(Door& door, int32_t r);
void MarkReceived(Door& door, int32_t m);

// KORVEX.USR: the caller's record, and the caller's exclusion list from the home
// directory's KORVEX.BAN.
void LoadUserSettings(Door& door);

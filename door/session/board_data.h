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

struct Door;

// PCBOARD.DAT into door.board; a short file ends the session (error 62).
void ReadBoardConfig(Door& door);
void AppendNodeToCallerLog(Door& door);
std::string ColourRestoreSequence(const Door& door);
// The conference file, open for the run; a file that is not the board's
// ends the session with a note on the local screen.
void OpenConferenceFile(Door& door);
void LoadConference(Door& door, int16_t n);
void StoreLastRead(Door& door);
bool IsConferenceAvailable(Door& door);
void BuildConferenceTable(Door& door);
int16_t HighestConference(const Door& door);

// The current conference's message base. A conference whose message file
// or index does not exist gives false and a caller-log line.
bool OpenMessageBase(Door& door, bool withIndex = true);
bool OpenMessageIndex(Door& door);
void CloseMessageBase(Door& door);
void ReadBaseHeader(Door& door);
MessageLocation LookupMessage(Door& door, int32_t m);
MessageLocation ReadMessage(Door& door, int32_t& m);
int64_t LastIndexedMessage(Door& door);
std::string MessageBasePath(const Door& door);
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
void WriteIndexEntry(Door& door, int32_t n);
void WriteBaseHeader(Door& door);
void MarkReplied(Door& door, int32_t r);
void MarkReceived(Door& door, int32_t m);

// KORVEX.USR.
std::string UserFilePath(const Door& door);
platform::DosFile OpenUserFile(Door& door, userfile::UserFileHeader& header);
// The caller's record, and the caller's exclusion list from the home
// directory's KORVEX.BAN.
void LoadUserSettings(Door& door);
void SaveUserSettings(Door& door);

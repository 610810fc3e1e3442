// Offline control messages: replies addressed to the door, whose subject is
// a command that changes the caller's door settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct Door;

// The subject with trailing blanks removed, split at its first blank into
// the command word and the argument (empty without a blank). Both are taken
// as typed: commands are recognised in capitals only.
struct ControlCommand {
  std::string word;
  std::string argument;
};
ControlCommand SplitControlCommand(std::string_view subject);

// True for a reply addressed to the door: the to field, trailing blanks
// removed, is exactly "ZIDAZODO" or "KORVEX".
bool IsControlAddress(std::string_view toName);

// The argument as a decimal number rounded to 32 bits; a number beyond the
// 32-bit range is held at its end.
int32_t ArgumentNumber(std::string_view argument);

// The last-read pointer ADD sets: the argument, or lastRead when it is not
// a number; held at highMessage; a negative one counts back from
// highMessage, and never below 0.
int32_t AddPointer(std::string_view argument, int32_t lastRead, int32_t highMessage);
// The last-read pointer RESET sets: the argument, or, when below 1, that
// much back from lastRead (RESET 0 and a non-number keep lastRead). Never
// below 0.
int32_t ResetPointer(std::string_view argument, int32_t lastRead);

// A command that switches one option bit with the argument ON or OFF.
struct OptionCommand {
  const char* word;
  int16_t bit;
  const char* text;  // shown followed by the argument
};
// The option command of that word, or null.
const OptionCommand* FindOptionCommand(std::string_view word);
// flags with the bit set for "ON", cleared for "OFF", unchanged otherwise.
int16_t ApplyOptionArgument(int16_t flags, int16_t bit, std::string_view argument);

// Runs a control message on the reply MapReplyHeader has just put into
// door.base.newHeader, in the conference it loaded. Returns false when the
// reply is no control message (it is then posted). ADD with a pointer opens
// the conference's base and records it in openConference, the conference
// reply insertion has open for posting.
bool HandleControlMessage(Door& door, int16_t& openConference);

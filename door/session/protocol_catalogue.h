// The transfer protocol catalogue: PROTOCOL.KX, and the sysop's batch files
// named by a protocol letter. The session looks the caller's protocol up at
// set-up; the T command (door/replies/protocol.h) changes it.
#pragma once

#include <string>
#include <vector>

struct Door;

constexpr const char* NO_PROTOCOL = "NONE!";

struct ProtocolState {
  std::string protocolName = NO_PROTOCOL;
};

// One line of PROTOCOL.KX: its selector (first non-blank character, as
// written; '\0' for an empty or blank line) and its display name.
struct ProtocolLine {
  char selector = '\0';
  std::string name;
};

// Splits one line of PROTOCOL.KX.
ProtocolLine ParseProtocolLine(const std::string& line);

// A selector names a batch file, so only a letter or a digit can be one.
bool IsProtocolSelector(char c);

void LookUpProtocolName(Door& door);

// The lines of homeDir + "PROTOCOL.KX" under the general error rule.
std::vector<std::string> ReadProtocolFile(Door& door);
// The name of the first line whose selector, in capitals, is `letter`;
// "NONE!" when no line has it or the letter cannot be a selector.
std::string ProtocolNameOf(const std::vector<std::string>& lines, char letter);

// The caller's batch files: homeDir + "KXS" + letter (send) and homeDir +
// "KXR" + letter + ".BAT" (receive). Empty when the caller's letter is not
// a selector listed in PROTOCOL.KX (the protocol name is "NONE!").
std::string SendBatchPath(const Door& door);
std::string ReceiveBatchPath(const Door& door);
// The command lines that run them as host paths, every part the door puts
// in quoted: the send batch gets the COM port and the packet path, the
// receive batch the COM port. A send batch installed as KXS? + ".BAT" is
// found too; a .BAT runs through /bin/sh. Empty when the batch path is.
std::string BatchProgram(const std::string& path);
std::string SendBatchCommand(const Door& door, const std::string& packetPath);
std::string ReceiveBatchCommand(const Door& door);

// The transfer protocol catalogue.
#include "door/session/protocol_catalogue.h"

#include <string>
#include <vector>

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

// Turns the caller's protocol letter into a display name and into the command lines of the
// matching batch files. LookUpProtocolName reads the list and stores the name in door.protocol.
// The path functions only test that stored name beside the current letter, so the lookup has to
// run first and again after the letter changes. No usable protocol gives an empty path, which the
// command functions pass on as an empty command.
char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

}  // namespace

// Opened shared under the open-retry guard in multinode mode. A missing file
// is a file error like any other.
std::vector<std::string> ReadProtocolFile(Door& door) {
  const std::string path = door.homeDir + "PROTOCOL.KX";
  std::vector<std::string> lines;
  // The lambda assigns the whole vector, so a repeated attempt replaces the lines instead of
  // appending to them.
  RunWithRetry(door, [&] { lines = ReadDoorTextLines(door, path); });
  return lines;
}

std::string ProtocolNameOf(const std::vector<std::string>& lines, char letter) {
  if (!IsProtocolSelector(letter)) return NO_PROTOCOL;
  for (const std::string& line : lines) {
    ProtocolLine parsed = ParseProtocolLine(line);
    // Only the file's side is capitalised: a line "z,Zmodem" answers to 'Z', while a lowercase
    // letter passed in matches nothing and gets NO_PROTOCOL.
    if (parsed.selector != '\0' && UpperAscii(parsed.selector) == letter) return parsed.name;
  }
  return NO_PROTOCOL;
}

ProtocolLine ParseProtocolLine(const std::string& line) {
  ProtocolLine parsed;
  size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return parsed;
  parsed.selector = line[first];
  size_t comma = line.find(',');
  // "Z,Zmodem" gives selector 'Z' and name "Zmodem"; without a comma the whole line, leading
  // blanks included, is the name.
  parsed.name = comma == std::string::npos ? line : line.substr(comma + 1);
  return parsed;
}

bool IsProtocolSelector(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void LookUpProtocolName(Door& door) {
  door.protocol.protocolName =
      ProtocolNameOf(ReadProtocolFile(door), door.user.settings.protocolLetter);
}

std::string SendBatchPath(const Door& door) {
  const char letter = door.user.settings.protocolLetter;
  // The name starts as NO_PROTOCOL, so the path stays empty until a lookup has succeeded.
  if (!IsProtocolSelector(letter) || door.protocol.protocolName == NO_PROTOCOL) return "";
  return door.homeDir + "KXS" + letter;
}

std::string ReceiveBatchPath(const Door& door) {
  const char letter = door.user.settings.protocolLetter;
  if (!IsProtocolSelector(letter) || door.protocol.protocolName == NO_PROTOCOL) return "";
  return door.homeDir + "KXR" + letter + ".BAT";
}

// The program part of a batch command, found as the command interpreter
// finds a program: the send batch may be installed either way (KXSZ or
// KXSZ.BAT).
std::string BatchProgram(const std::string& path) {
  return platform::ProgramCommand(path);
}

std::string SendBatchCommand(const Door& door, const std::string& packetPath) {
  std::string batch = SendBatchPath(door);
  if (batch.empty()) return "";
  // HostPath runs before quoting so that the quotes cover the final form of the path.
  return BatchProgram(batch) + " " + platform::QuoteArgument(std::string(1, door.session.comPort)) +
         " " + platform::QuoteArgument(platform::HostPath(packetPath));
}

std::string ReceiveBatchCommand(const Door& door) {
  std::string batch = ReceiveBatchPath(door);
  if (batch.empty()) return "";
  return BatchProgram(batch) + " " + platform::QuoteArgument(std::string(1, door.session.comPort));
}

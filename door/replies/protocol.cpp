// The transfer protocol catalogue and the protocol selection dialogue.
#include "door/replies/protocol.h"

#include <string>
#include <vector>

#include "door/session/door.h"
#include "door/session/fatal.h"
#include "door/session/watchdog.h"
#include "door/settings/door_user.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "door/terminal/text_display.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

// The lines of homeDir + "PROTOCOL.KX"; opened shared under the open-retry
// guard in multinode mode. A missing file is a file error like any other.
std::vector<std::string> ReadProtocolFile(Door& door) {
  const std::string path = door.homeDir + "PROTOCOL.KX";
  std::vector<std::string> lines;
  RunWithRetry(door, [&] { lines = ReadDoorTextLines(door, path); });
  return lines;
}

// The name of the first line whose selector, in capitals, is `letter`;
// "NONE!" when no line has it or the letter cannot be a selector.
std::string ProtocolNameOf(const std::vector<std::string>& lines, char letter) {
  if (!IsProtocolSelector(letter)) return NO_PROTOCOL;
  for (const std::string& line : lines) {
    ProtocolLine parsed = ParseProtocolLine(line);
    if (parsed.selector != '\0' && UpperAscii(parsed.selector) == letter) return parsed.name;
  }
  return NO_PROTOCOL;
}

}  // namespace

ProtocolLine ParseProtocolLine(const std::string& line) {
  ProtocolLine parsed;
  size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return parsed;
  parsed.selector = line[first];
  size_t comma = line.find(',');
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

void SelectProtocol(Door& door) {
  UpdateTimeLeft(door);
  const bool menuShown = door.terminal.commandStack.find_first_not_of(' ') == std::string::npos;
  if (menuShown) {
    Print(door, "");
    ShowTextFile(door, door.homeDir + "PROTOCOL.LST");
  }
  // Selectors as written: a line starting with a small letter can never be
  // chosen, because answers come back in capitals.
  const std::vector<std::string> lines = ReadProtocolFile(door);
  std::string selectors;
  for (const std::string& line : lines) {
    char selector = ParseProtocolLine(line).selector;
    if (IsProtocolSelector(selector)) selectors += selector;
  }
  if (menuShown) Print(door, door.catalogue.Entry(107) + door.protocol.protocolName + ") ;");

  std::string answer;
  int16_t length = menuShown ? 1 : SINGLE_KEY_NO_ECHO;
  InputLine(door, answer, length);
  if (length != -1) {
    Print(door, "");
    if (answer.size() == 1 && selectors.find(answer[0]) != std::string::npos) {
      door.user.settings.protocolLetter = answer[0];
      SaveUserSettings(door);
      door.protocol.protocolName = ProtocolNameOf(lines, answer[0]);
      Print(door, "Transfer Protocol set to '" + door.protocol.protocolName + "'");
    } else {
      if (!answer.empty() && answer != "\r") Print(door, "Invalid Selection '" + answer + "'");
      Print(door, "Protocol NOT changed from " + door.protocol.protocolName);
      if (menuShown) Print(door, "");
    }
  }
  Print(door, "");
}

std::string SendBatchPath(const Door& door) {
  const char letter = door.user.settings.protocolLetter;
  if (!IsProtocolSelector(letter) || door.protocol.protocolName == NO_PROTOCOL) return "";
  return door.homeDir + "KXS" + letter;
}

std::string ReceiveBatchPath(const Door& door) {
  const char letter = door.user.settings.protocolLetter;
  if (!IsProtocolSelector(letter) || door.protocol.protocolName == NO_PROTOCOL) return "";
  return door.homeDir + "KXR" + letter + ".BAT";
}

// The program part of a batch command. A file without ".BAT" runs as it
// is; one with it runs through /bin/sh, as the command interpreter runs a
// .BAT. The send batch may be installed either way (KXSZ or KXSZ.BAT).
std::string BatchProgram(const std::string& path) {
  if (!platform::FileExists(path) && platform::FileExists(path + ".BAT"))
    return "/bin/sh " + platform::QuoteArgument(platform::HostPath(path + ".BAT"));
  const std::string host = platform::HostPath(path);
  const bool bat = host.size() >= 4 && platform::UpperAscii(host.substr(host.size() - 4)) == ".BAT";
  return (bat ? "/bin/sh " : "") + platform::QuoteArgument(host);
}

std::string SendBatchCommand(const Door& door, const std::string& packetPath) {
  std::string batch = SendBatchPath(door);
  if (batch.empty()) return "";
  return BatchProgram(batch) + " " + platform::QuoteArgument(std::string(1, door.session.comPort)) +
         " " + platform::QuoteArgument(platform::HostPath(packetPath));
}

std::string ReceiveBatchCommand(const Door& door) {
  std::string batch = ReceiveBatchPath(door);
  if (batch.empty()) return "";
  return BatchProgram(batch) + " " + platform::QuoteArgument(std::string(1, door.session.comPort));
}

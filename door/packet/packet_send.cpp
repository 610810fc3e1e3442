// Compressing the packet, sending it, and the outcome for the caller's
// pointers and counters.
#include "door/packet/packet_send.h"

#include <sys/stat.h>

#include <cmath>

#include "boardfiles/pointer_file.h"
#include "door/packet/packet_build.h"
#include "door/packet/packet_extras.h"
#include "door/session/config.h"
#include "door/session/door.h"
#include "door/session/external_program.h"
#include "door/session/fatal.h"
#include "door/session/protocol_catalogue.h"
#include "door/session/watchdog.h"
#include "doorfiles/door_user.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

std::string DoorDate(Door& door) {
  std::string d = door.clock->Date();  // MM-DD-YYYY
  return d.size() >= 10 ? d.substr(0, 6) + d.substr(8, 2) : d;
}

void StampLastCall(Door& door) {
  door.user.settings.lastDate = DoorDate(door);
  door.user.settings.lastTime = door.clock->Time().substr(0, 5);
  door.session.usersSysChanged = true;
}

// The local session's packet directory, asked or configured; empty when the
// question timed out (the session is then ending).
std::string LocalPacketDirectory(Door& door) {
  Print(door, "");
  std::string dir;
  if (door.config.askQwkDir) {
    Print(door, door.catalogue.Entry(TXT_LOCAL_PACKET_DIRECTORY_PROMPT));
    int16_t length = 40;
    InputLine(door, dir, length);
    if (length == -1) {
      KeyboardTimeoutPath(door);
      return "";
    }
    // Enter alone leaves the packet in the door's home directory.
    if (dir == "\r" || dir.empty()) dir = door.homeDir;
  } else {
    dir = door.config.localQwk;
  }
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += "\\";
  Print(door, "");
  const std::string packet = dir + door.config.bbsid + ".QWK";
  if (platform::FileExists(packet)) {
    Print(door, door.config.bbsid + door.catalogue.Entry(TXT_REPLACE_LOCAL_PACKET_QUESTION));
    std::string key;
    int16_t length = 1;
    InputLine(door, key, length);
    if (length == -1) {
      KeyboardTimeoutPath(door);
      return "";
    }
    Print(door, "");
    if (key != "N") platform::DeleteByPattern(packet);
  }
  return dir;
}

// The packet's last files: the screens, CONTROL.DAT and the pointer file.
void FinishPacketFiles(Door& door, PacketBuild& build) {
  Print(door, "\r\n" + door.catalogue.Entry(TXT_ADDING_SCREENS));
  AddScreenFiles(door, build);
  WriteControlFile(door);
  const std::string& work = door.workDir.full;
  RunWithRetry(door, [&] {
    build.include.Add(work + "CONTROL.DAT");
    const std::string pointers = work + door.config.bbsid + ".PNT";
    WritePointerFile(pointers, door.lastRead, door.user.maxConference);
    build.include.Add(pointers);
    build.include.Close();
  });
  Print(door, door.catalogue.Entry(TXT_COMPRESSING));
}

// The sysop's reason when the packet's directory is not there; empty when it
// is.
std::string MissingPacketDirectory(Door& door, const std::string& packet) {
  size_t slash = packet.find_last_of("\\/");
  std::string dir = slash == std::string::npos ? std::string(".") : packet.substr(0, slash);
  struct stat st {};
  if (stat(platform::HostPath(dir.empty() ? std::string("/") : dir).c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode))
    return {};
  return "the packet directory " + SysopPath(door, dir) + " does not exist";
}

// Runs the archiver; true when it returned 0.
bool Compress(Door& door, const std::string& packet) {
  const std::string command = CompressionCommand(door.config.zip, door.session.connectSpeed, packet,
                                                 door.workDir.full + "INCLUDE.FLS");
  ReturnHome(door);  // KXERR.LOG lands in the home directory
  if (RunExternalProgram(door, command, MissingPacketDirectory(door, packet)) == 0) return true;
  Print(door, "@X0CError Creating Zipfile....\r\n");
  ReloadLastReadTable(door);
  return false;
}

// The local session keeps the packet where it was made. False when the
// log-off countdown took over.
bool KeepLocalPacket(Door& door, PacketBuild& build) {
  Print(door, door.catalogue.Entry(TXT_PACKET_DONE));
  SaveLastReadTable(door);
  StampLastCall(door);
  LogLine(door, door.catalogue.Entry(TXT_LOG_LOCAL_PACKET));
  Print(door, "");
  if (!build.logOffAfter) return true;  // the common end empties the work directory
  EmptyWorkDirLater(door);
  AutoLogoffCountdown(door);
  return false;
}

int64_t PacketLength(const std::string& packet) {
  std::vector<platform::FoundFile> found = platform::FindFiles(packet);
  return found.empty() ? 0 : found[0].size;
}

// Sends the packet through the caller's send batch file and returns the
// outcome status.
int SendPacket(Door& door, const std::string& packet, int64_t length) {
  const int64_t kilobytes = length / 1024;
  UpdateTimeLeft(door);
  const std::string estimate = EstimateTransferTime(kilobytes, door.session.connectSpeed);
  const std::string& protocol = door.protocol.protocolName;
  Print(door, "Ready to send " + door.config.bbsid + ".QWK (" + std::to_string(kilobytes) +
                  "k) via " + protocol);
  Print(door, "Estimated transfer time of " + estimate + " minutes...  (Ctrl-X) Aborts Transfer");
  if (!EnoughTimeForTransfer(door.watchdog.minutesLeft, estimate)) {
    Print(door, door.catalogue.Entry(TXT_NOT_ENOUGH_TIME));
    LogLine(door, door.catalogue.Entry(TXT_NOT_ENOUGH_TIME));
    return SEND_NOT_ENOUGH_TIME;
  }
  const std::string command = SendBatchCommand(door, packet);
  return RunExternalProgram(
      door, command, command.empty() ? "no send batch file for the protocol " + protocol : "");
}

// The remote session: the packet goes to the caller. False when the
// log-off countdown took over.
bool SendToCaller(Door& door, PacketBuild& build, const std::string& packet) {
  const int64_t length = PacketLength(packet);
  int status = SEND_PACKET_MISSING;
  if (length == 0) {
    Print(door, door.catalogue.Entry(TXT_PACKET_MISSING));
    LogLine(door, door.catalogue.Entry(TXT_PACKET_MISSING));
    ReloadLastReadTable(door);
    return true;
  }
  status = SendPacket(door, packet, length);
  if (status != SEND_OK) {
    Print(door, door.catalogue.Entry(TXT_PACKET_NOT_SENT));
    ReloadLastReadTable(door);
    return true;
  }
  Print(door, door.catalogue.Entry(TXT_PACKET_DONE));
  LogLine(door, "      Successfully downloaded" + NumberWithBlank(long(length)) + " packet via " +
                    door.protocol.protocolName);
  // The packet's files go while the session goes on.
  EmptyWorkDirLater(door);
  SaveLastReadTable(door);
  StampLastCall(door);
  Print(door, "");
  door.clock->Sleep(2);
  // What the caller's transfer program sent after the transfer ended (the
  // protocol's closing frames) is no answer to the countdown.
  FlushInput(door.terminal);
  if (!build.logOffAfter) return true;
  AutoLogoffCountdown(door);
  return false;
}

}  // namespace

std::string EstimateTransferTime(int64_t kilobytes, int32_t connectSpeed) {
  const int64_t cps = connectSpeed > 1 ? std::max<int64_t>(connectSpeed / 11, 1) : 30;
  const int64_t seconds = kilobytes * 1024 / cps;
  const long tenths = std::lrint(double(seconds) / 6.0);
  std::string text = std::to_string(tenths);
  text.insert(text.size() - 1, ".");
  return text;
}

bool EnoughTimeForTransfer(int minutesLeft, const std::string& estimate) {
  return minutesLeft >= NumericValue(estimate) + 1.0;
}

std::string CompressionCommand(const std::string& zipSetting, int32_t connectSpeed,
                               const std::string& packetPath, const std::string& listPath) {
  std::string command = zipSetting;
  const std::string upper = platform::UpperAscii(zipSetting);
  if (upper.find("PKZIP") != std::string::npos && upper.find("-E") == std::string::npos)
    command += connectSpeed > 1 && connectSpeed < 1200 ? " -ex" : " -es";
  return command + " " + platform::QuoteArgument(platform::HostPath(packetPath)) + " @" +
         platform::QuoteArgument(platform::HostPath(listPath)) + " > KXERR.LOG";
}

void CompressAndSendPacket(Door& door, PacketBuild& build) {
  FinishPacketFiles(door, build);
  std::string dir = door.workDir.full;
  if (door.session.localSession) {
    dir = LocalPacketDirectory(door);
    if (dir.empty()) return;  // timed out: the session is ending
  }
  const std::string packet = dir + door.config.bbsid + ".QWK";
  if (Compress(door, packet)) {
    const bool toCommonEnd = door.session.localSession ? KeepLocalPacket(door, build)
                                                       : SendToCaller(door, build, packet);
    if (!toCommonEnd) return;
  }
  Print(door, "");
  ++door.user.settings.packetsDownloaded;
  SaveUserSettings(door.user, door.config, DataAccessOf(door));
  SaveLastReadTable(door);
  // Deleted while the session goes on; the next use of the directory waits.
  EmptyWorkDirLater(door);
}

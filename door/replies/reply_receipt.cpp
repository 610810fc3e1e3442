// The upload command: the work directory, the receive batch file or the
// local reply directory, PKUNZIP, the pointer file and the board check.
#include "door/replies/reply_receipt.h"

#include <sys/stat.h>

#include <string>

#include "door/bbsdata/pointer_file.h"
#include "door/replies/protocol.h"
#include "door/replies/reply_file.h"
#include "door/replies/reply_insertion.h"
#include "door/session/config.h"
#include "door/session/door.h"
#include "door/session/external_program.h"
#include "door/session/fatal.h"
#include "door/session/watchdog.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "door/terminal/serial_port.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

constexpr int16_t REPLY_DIR_LENGTH = 40;

// The work directory without its final separator.
std::string WorkDirPath(const Door& door) {
  const std::string& full = door.workDir.full;
  return full.size() > 1 ? full.substr(0, full.size() - 1) : full;
}

// Length of a regular file; 0 when it is missing, or is a link, a device
// or a directory (nothing the packet can hold is read through those).
int64_t RegularFileLength(const std::string& path) {
  struct stat st {};
  if (lstat(platform::HostPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

platform::DosFile OpenForReading(Door& door, const std::string& path) {
  return platform::OpenWithRetry(DataAccessOf(door), path, platform::Access::Read,
                                 platform::Sharing::DenyNone);
}

// The reply directory of a local session, ending in a separator; false when
// the question timed out (the session is then ending).
bool LocalPacketDir(Door& door, std::string& dir) {
  if (door.config.askRepDir) {
    Print(door, "@X0BWhat directory Is the .REP file in? ;");
    int16_t length = REPLY_DIR_LENGTH;
    InputLine(door, dir, length);
    if (length == -1) {
      KeyboardTimeoutPath(door);
      return false;
    }
    // Enter alone looks in the door's home directory, where a local
    // download answered the same way leaves its packet.
    if (dir == "\r" || dir.empty()) dir = door.homeDir;
  } else {
    dir = door.config.localRep;
  }
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += "\\";
  Print(door, "");
  return true;
}

// The remote caller sends the packet through the receive batch file, run in
// the work directory; false when the transfer failed.
bool ReceiveThroughBatch(Door& door) {
  const std::string& name = door.protocol.protocolName;
  Print(door, "@X0E  Uploading Replies....\r\n  Protocol: " + name +
                  "\r\n    Packet: " + door.config.bbsid + ".REP (or .PNT)\r\n");
  Print(door, door.catalogue.Entry(TXT_START_UPLOAD));
  int code = -1;
  {
    // The received file lands in the work directory, never in another one.
    platform::DirectoryGuard guard(HomeDirectory(door));
    const std::string command = ReceiveBatchCommand(door);
    if (guard.Enter(WorkDirPath(door)) == 0)
      code = RunExternalProgram(
          door, command,
          command.empty() ? "no receive batch file for the protocol " + name : std::string());
  }
  if (code != 0) {
    Print(door, door.catalogue.Entry(TXT_UPLOAD_FAILED));
    LogLine(door, door.catalogue.Entry(TXT_LOG_UPLOAD_FAILED_VIA) + name);
    return false;
  }
  Print(door, door.catalogue.Entry(TXT_UPLOAD_COMPLETE) + "\r\n");
  LogLine(door, door.catalogue.Entry(TXT_LOG_UPLOADED_VIA) + name);
  return true;
}

// Unpacks the reply packet into the work directory; false when PKUNZIP
// failed.
bool UnpackReplyPacket(Door& door, const std::string& packet) {
  const std::string command = door.config.unzip + " " +
                              platform::QuoteArgument(platform::HostPath(packet)) + " " +
                              platform::QuoteArgument(platform::HostPath(WorkDirPath(door)) + "/");
  if (RunExternalProgram(door, command) == 0) return true;
  Print(door, door.catalogue.Entry(TXT_UNPACK_FAILED));
  return false;
}

// Takes over an uploaded pointer file; true when one was loaded.
bool TakePointerFile(Door& door, const std::string& path) {
  if (RegularFileLength(path) == 0) return false;
  Print(door, door.catalogue.Entry(TXT_POINTERS_TAKEN_OVER));
  LogLine(door, door.catalogue.Entry(TXT_POINTERS_TAKEN_OVER));
  platform::DosFile file = OpenForReading(door, path);
  RunWithRetry(door, [&] { ReadPointerFile(file, door.lastRead); });
  door.session.usersSysChanged = true;
  // Saved at once: whatever ends the session later, the caller's pointers
  // are in the board's user file.
  SaveLastReadTable(door);
  return true;
}

}  // namespace

void ReceiveReplyPacket(Door& door) {
  UpdateTimeLeft(door);
  if (door.protocol.protocolName == NO_PROTOCOL) SelectProtocol(door);
  // Emptied (and made, when missing) before it is entered, so that no other
  // directory is ever emptied in its place.
  PrepareWorkDir(door);

  std::string packetDir = door.workDir.full;
  if (door.session.localSession) {
    if (!LocalPacketDir(door, packetDir)) return;
  } else if (!ReceiveThroughBatch(door)) {
    return;
  }
  Print(door, door.catalogue.Entry(TXT_UNPACKING_REPLIES) + "\r\n");
  ReturnHome(door);

  const std::string& bbsid = door.config.bbsid;
  const std::string packet = packetDir + bbsid + ".REP";
  if (RegularFileLength(packet) != 0 && !UnpackReplyPacket(door, packet)) return;
  const bool pointersLoaded = TakePointerFile(door, packetDir + bbsid + ".PNT");

  const std::string replyPath = door.workDir.full + bbsid + ".MSG";
  if (RegularFileLength(replyPath) == 0) {
    if (!pointersLoaded) Print(door, door.catalogue.Entry(TXT_NO_REPLIES));
    return;
  }
  platform::DosFile reply = OpenForReading(door, replyPath);
  std::string first(8, ' ');
  RunWithRetry(door, [&] { reply.ReadAt(0, first.data(), first.size()); });
  if (!ReplyFileNamesBoard(first, bbsid)) {
    Print(door, door.catalogue.Entry(TXT_REPLIES_OF_ANOTHER_BOARD) + "\r\n");
    return;
  }
  InsertReplies(door, reply);
}

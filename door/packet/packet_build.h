// The download command: the packet build and its sending.
#pragma once

#include <cstdint>
#include <string>

#include "door/bbsdata/message_scan.h"
#include "door/packet/message_file.h"
#include "platform/files.h"

struct Door;

// INCLUDE.FLS in the work directory: the files the archiver packs, one
// host path per line (CR LF).
struct IncludeList {
  platform::DosFile file;
  int64_t size = 0;
  void Create(const std::string& path);
  void Add(const std::string& path);  // a DOS or host path of the file
  // A file whose host path is known already (a packet file of the work
  // directory, mapped once).
  void AddHostPath(const std::string& hostPath);
  void Close() { file.Close(); }
};

// What one build holds from the start of the scan to the end of sending.
// Counters are 32-bit: a large board must not wrap them.
struct PacketBuild {
  QwkPacketFiles files;
  ScanBuffers scanBuffers;  // one read window for every conference
  IncludeList include;
  bool abort = false;
  bool logOffAfter = false;  // the caller answered "G"
  int32_t taken = 0;
  int32_t personal = 0;
  int32_t leftOut = 0;  // by the exclusion list
  int32_t bulletins = 0;
  int32_t newFiles = 0;
  // The conference being scanned.
  int32_t conferenceTaken = 0;
  int32_t conferencePersonal = 0;
};

// What SelectMessage says of the message in the read buffers.
enum class Selection { Take, Skip, Stop };

// Builds the caller's mail packet and sends it; returns to the command loop
// (or ends the session through the log-off countdown).
void BuildPacket(Door& door);
// Scans CurrentConference from its lastRead on into the packet, moving its
// lastRead (in memory) past the messages handled.
void ScanConference(Door& door, PacketBuild& build);
// The selection rules for the message in door.base.header; `sysopRights`
// in this conference.
Selection SelectMessage(Door& door, PacketBuild& build, bool sysopRights);
// Appends the message in the read buffers (number m) to the packet; marks it
// received in the base when it is addressed to the caller.
void WriteQwkMessage(Door& door, PacketBuild& build, int32_t m);
// Sets build.abort when Ctrl-K comes from the local keyboard or the caller.
void CheckAbortKey(Door& door, PacketBuild& build);

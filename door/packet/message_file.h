// Writing MESSAGES.DAT, the conference index files NNN.NDX and PERSONAL.NDX
// of a packet in the work directory, and the archiver's list INCLUDE.FLS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "boardfiles/message_base.h"
#include "door/packet/qwk_records.h"
#include "platform/background_writer.h"
#include "platform/files.h"

// A packet file written through a buffer: one write per large piece, not
// per record. Size() counts what is still in the buffer.
class PacketFile {
 public:
  // Creates the file afresh at a host path (the name as written).
  void Create(const std::string& hostPath);
  void Append(const void* data, size_t n);
  void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }
  int64_t Size() const { return written_ + int64_t(pending_.size()); }
  const std::string& Path() const { return path_; }
  void Flush();
  void Close();

 private:
  platform::DosFile file_;
  std::string path_;
  std::string pending_;
  int64_t written_ = 0;
};

// An index file of the packet (NNN.NDX or PERSONAL.NDX), held in memory
// until its part of the scan ends: then it is written whole, or not made
// at all when it stays empty or indexes stay out of the packet. At most 5
// bytes a message taken.
struct PacketIndex {
  std::string path;   // host path
  std::string bytes;  // its records
};

// INCLUDE.FLS in the work directory: the files the archiver packs, one
// host path per line (CR LF).
struct IncludeList {
  platform::DosFile file;
  int64_t size = 0;     // bytes written
  std::string pending;  // lines of AddHostPath not written yet
  void Create(const std::string& path);
  // A DOS or host path of the file, written at once (after the pending
  // lines); a failed write is done again whole by the next call.
  void Add(const std::string& path);
  // A file whose host path is known already (a packet file of the work
  // directory, mapped once): its line waits for the next Add, Flush or
  // Close, so the scan's hundreds of index files cost no write each.
  void AddHostPath(const std::string& hostPath);
  void Flush();
  void Close() {
    Flush();
    file.Close();
  }
};

struct QwkPacketFiles {
  std::string dir;              // the work directory's host path, ending in "/"
  PacketFile messages;          // MESSAGES.DAT
  PacketIndex personal;         // PERSONAL.NDX
  PacketIndex conferenceIndex;  // NNN.NDX of the conference being scanned
  // Writes the index files that go into the packet, beside the scan.
  platform::BackgroundWriter indexWriter;
};

// Maps workDir to its host path once for every packet file, creates
// MESSAGES.DAT there with the opening text in block 1 (cut to 128
// characters, blank padded) and names PERSONAL.NDX.
void StartMessageFile(QwkPacketFiles& files, const std::string& workDir,
                      std::string_view openingText);
// Ends one of the packet's index files (files.personal or
// files.conferenceIndex): one that holds a record and goes into the packet
// is listed in INCLUDE.FLS and handed to the index writer; any other is
// never made.
void EndPacketIndex(QwkPacketFiles& files, PacketIndex& index, IncludeList& include,
                    bool intoPacket);
// "NNN.NDX": the conference number with leading zeros, its last three digits.
std::string ConferenceIndexName(int conference);
// Names the conference's NNN.NDX in the work directory, with no record yet.
void StartConferenceIndex(QwkPacketFiles& files, int conference);

// The QWK header of a PCBoard message header in `conference`; the tag byte
// is "*" when netStatus is on and the message is echoed.
QwkMessageHeader ToQwkHeader(const MessageHeader& pcb, int conference, bool netStatus);

// Appends one message: its index record to NNN.NDX (and PERSONAL.NDX when
// personal), then header and text to MESSAGES.DAT. The text fills whole
// blocks; header.blockCount must count them. An empty text is written as
// one block of blanks (block count 2). Returns the header's block.
int32_t AppendQwkMessage(QwkPacketFiles& files, QwkMessageHeader header, std::string_view text,
                         bool personal);

// Writing MESSAGES.DAT, the conference index files NNN.NDX and PERSONAL.NDX
// of a packet in the work directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/bbsdata/message_base.h"
#include "door/packet/qwk_records.h"
#include "platform/files.h"

// A packet file written through a buffer: one write per large piece, not
// per record. Size() counts what is still in the buffer.
class PacketFile {
 public:
  // Creates the file afresh (its name upper case, as DOS stores it).
  void Create(const std::string& path);
  void Append(const void* data, size_t n);
  void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }
  int64_t Size() const { return written_ + int64_t(pending_.size()); }
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return path_; }
  void Flush();
  void Close();

 private:
  platform::DosFile file_;
  std::string path_;
  std::string pending_;
  int64_t written_ = 0;
};

struct QwkPacketFiles {
  PacketFile messages;         // MESSAGES.DAT
  PacketFile personal;         // PERSONAL.NDX
  PacketFile conferenceIndex;  // NNN.NDX of the conference being scanned
};

// Creates MESSAGES.DAT with the opening text in block 1 (cut to 128
// characters, blank padded) and an empty PERSONAL.NDX, both in workDir.
void StartMessageFile(QwkPacketFiles& files, const std::string& workDir,
                      std::string_view openingText);
// "NNN.NDX": the conference number with leading zeros, its last three digits.
std::string ConferenceIndexName(int conference);
void StartConferenceIndex(QwkPacketFiles& files, const std::string& workDir, int conference);

// The QWK header of a PCBoard message header in `conference`; the tag byte
// is "*" when netStatus is on and the message is echoed.
QwkMessageHeader ToQwkHeader(const MessageHeader& pcb, int conference, bool netStatus);

// Appends one message: its index record to NNN.NDX (and PERSONAL.NDX when
// personal), then header and text to MESSAGES.DAT. The text fills whole
// blocks; header.blockCount must count them. An empty text is written as
// one block of blanks (block count 2). Returns the header's block.
int32_t AppendQwkMessage(QwkPacketFiles& files, QwkMessageHeader header, std::string_view text,
                         bool personal);

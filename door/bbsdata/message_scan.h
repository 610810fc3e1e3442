// Reading the messages of an open message base one after the other, as the
// packet scan does: the index is read in large pieces and the message file
// through a read-ahead window, so a message costs no read call of its own
// when it lies near the one before (as messages of a base do).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door/bbsdata/message_base.h"
#include "platform/files.h"

class MessageScanReader {
 public:
  // The files must stay open while the reader is used.
  MessageScanReader(platform::DosFile& messages, platform::DosFile& index, int32_t lowMessage);

  // Reads message m into header and text, as ReadMessage does, and returns
  // where it lies; position 0 when the message does not exist, its index
  // entry is damaged or its blocks run past the end of the file (the
  // buffers then hold nothing the caller may use). File errors throw
  // DosError.
  MessageLocation Read(int32_t m, MessageHeader& header, std::string& text);

  // Read calls made so far (for the benchmark).
  int64_t readCalls = 0;

 private:
  bool IndexEntry(int32_t m, int32_t& block);
  // The n bytes at pos in the window, refilled there as needed; null when
  // the file ends first or n is larger than the window.
  const uint8_t* View(int64_t pos, size_t n);

  platform::DosFile& messages_;
  platform::DosFile& index_;
  int32_t lowMessage_;
  std::vector<uint8_t> indexPiece_;
  int64_t indexFirst_ = -1;  // slot of indexPiece_[0]
  size_t indexLength_ = 0;   // bytes held
  std::vector<uint8_t> window_;
  int64_t windowStart_ = -1;
  size_t windowLength_ = 0;
};

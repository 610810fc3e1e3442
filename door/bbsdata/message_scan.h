// Reading the messages of an open message base one after the other, as the
// packet scan does: the index is read in large pieces and the message file
// through a read-ahead window, so a message costs no read call of its own
// when it lies near the one before (as messages of a base do).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "door/bbsdata/message_base.h"
#include "door/bbsdata/message_writer.h"
#include "platform/clock.h"
#include "platform/files.h"

// The reader's buffers, kept for a whole scan of many bases: a base costs
// no allocation, and no byte of them is cleared before it is read into.
struct ScanBuffers {
  std::unique_ptr<uint8_t[]> indexPiece;
  std::unique_ptr<uint8_t[]> window;
};

class MessageScanReader {
 public:
  // The files and the buffers must stay while the reader is used. Index
  // entries beyond lastMessage are not read ahead (the scan asks for none).
  MessageScanReader(platform::DosFile& messages, platform::DosFile& index, int32_t lowMessage,
                    ScanBuffers& buffers, int64_t lastMessage = INT64_MAX);

  // Reads message m into header and text, as ReadMessage does, and returns
  // where it lies; position 0 when the message does not exist, its index
  // entry is damaged or its blocks run past the end of the file (the
  // buffers then hold nothing the caller may use). File errors throw
  // DosError.
  MessageLocation Read(int32_t m, MessageHeader& header, std::string& text);
  // The same, reading the header alone: the text stays where it was read
  // until TakeText copies it out, which must come before the next Read. A
  // scan that skips most messages copies none of their texts.
  MessageLocation Read(int32_t m, MessageHeader& header);
  void TakeText(std::string& text);

  // Sets the received mark on the header of the message last read (found
  // at `at`) in the window, for a base no other node writes: the marks of
  // a window (which carry the time of its first) go back in one write of
  // the span from the first to the last one, made before the window moves
  // on and by WriteMarks. The span's
  // other bytes are the file's own, as read. Nothing is written for a
  // header that carried the mark already. A failed write puts each mark's
  // old bytes back, keeps the marks to write and throws DosError (the
  // call that made it may be done again).
  void MarkReceived(MessageLocation at, platform::Clock& clock);
  void WriteMarks();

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
  int64_t lastMessage_;
  ScanBuffers& buffers_;
  int64_t indexFirst_ = -1;  // slot of the piece's first entry
  size_t indexLength_ = 0;   // bytes held
  int64_t windowStart_ = -1;
  size_t windowLength_ = 0;
  const uint8_t* text_ = nullptr;  // the last message's text in the window
  size_t textLength_ = 0;
  // The window's marked span [markFrom_, markTo_) and each mark's old
  // bytes.
  size_t markFrom_ = 0, markTo_ = 0;
  struct OldMark {
    int64_t position;
    std::array<uint8_t, RECEIVED_MARK_BYTES> bytes;
  };
  std::vector<OldMark> oldMarks_;
  // The clock is read at a window's first mark: its marks, set within a
  // few milliseconds, carry that time.
  ReceivedMark mark_;
  // Bytes of the next refill: a scan that stops after a few messages reads
  // little of the base, one that reads on grows it to the whole window.
  size_t fill_;
};

// The scan's reading path through a message base.
#include "door/bbsdata/message_scan.h"

#include <algorithm>

#include "door/bbsdata/mbf.h"

namespace {

constexpr size_t INDEX_PIECE = 64 * 1024;  // 16,384 entries
constexpr size_t WINDOW = 1024 * 1024;
constexpr size_t FIRST_FILL = 64 * 1024;

}  // namespace

MessageScanReader::MessageScanReader(platform::DosFile& messages, platform::DosFile& index,
                                     int32_t lowMessage, ScanBuffers& buffers, int64_t lastMessage)
    : messages_(messages),
      index_(index),
      lowMessage_(lowMessage),
      lastMessage_(lastMessage),
      buffers_(buffers),
      fill_(FIRST_FILL) {
  if (!buffers_.indexPiece)
    buffers_.indexPiece = std::make_unique_for_overwrite<uint8_t[]>(INDEX_PIECE);
  if (!buffers_.window) buffers_.window = std::make_unique_for_overwrite<uint8_t[]>(WINDOW);
}

bool MessageScanReader::IndexEntry(int32_t m, int32_t& block) {
  int64_t slot = int64_t(m) - lowMessage_;
  if (slot < 0 || !index_.IsOpen()) return false;
  int64_t byte = slot * 4;
  if (indexFirst_ < 0 || byte < indexFirst_ * 4 ||
      byte + 4 > indexFirst_ * 4 + int64_t(indexLength_)) {
    // No more entries than the scan will ask for: a piece that fits them
    // is read in one call, with no second one to find the end of the file.
    size_t want = INDEX_PIECE;
    if (lastMessage_ >= m && (lastMessage_ - m + 1) * 4 < int64_t(want))
      want = size_t(lastMessage_ - m + 1) * 4;
    ++readCalls;
    indexLength_ = index_.ReadAt(byte, buffers_.indexPiece.get(), want);
    indexFirst_ = slot;
    if (indexLength_ < 4) return false;  // beyond the end of the index
  }
  const uint8_t* entry = &buffers_.indexPiece[size_t(byte - indexFirst_ * 4)];
  return TryMbfToLong(entry, block);
}

const uint8_t* MessageScanReader::View(int64_t pos, size_t n) {
  if (n > WINDOW) return nullptr;
  bool inWindow = windowStart_ >= 0 && pos >= windowStart_ &&
                  pos + int64_t(n) <= windowStart_ + int64_t(windowLength_);
  if (!inWindow) {
    WriteMarks();
    ++readCalls;
    const size_t want = std::max(n, fill_);
    fill_ = std::min(fill_ * 2, WINDOW);
    windowLength_ = messages_.ReadAt(pos, buffers_.window.get(), n, want);
    windowStart_ = pos;
    if (windowLength_ < n) return nullptr;
  }
  return &buffers_.window[size_t(pos - windowStart_)];
}

MessageLocation MessageScanReader::Read(int32_t m, MessageHeader& header, std::string& text) {
  MessageLocation at = Read(m, header);
  if (at.position != 0) TakeText(text);
  return at;
}

MessageLocation MessageScanReader::Read(int32_t m, MessageHeader& header) {
  text_ = nullptr;
  textLength_ = 0;
  int32_t block = 0;
  if (!IndexEntry(m, block) || block <= 1) return {};  // block 1 is the base header
  int64_t position = int64_t(block - 1) * MESSAGE_BLOCK;
  const uint8_t* read = View(position, MESSAGE_BLOCK);
  if (!read || read[MH_BLOCK_COUNT] == 0) return {};
  const size_t textLength = size_t(read[MH_BLOCK_COUNT] - 1) * MESSAGE_BLOCK;
  DecodeMessageHeader(read, header);
  // Header and text are read as one piece when they fit the window (which a
  // message of at most 255 blocks always does); a message whose blocks run
  // past the end of the file does not exist.
  const uint8_t* body = View(position, MESSAGE_BLOCK + textLength);
  if (!body) return {};
  text_ = body + MESSAGE_BLOCK;
  textLength_ = textLength;
  return {position, block};
}

void MessageScanReader::TakeText(std::string& text) {
  if (text_)
    text.assign(reinterpret_cast<const char*>(text_), textLength_);
  else
    text.clear();
}

void MessageScanReader::MarkReceived(MessageLocation at, platform::Clock& clock) {
  // After Read the header is always in the window.
  const int64_t from = at.position - windowStart_;
  if (windowStart_ < 0 || from < 0 || from + MESSAGE_BLOCK > int64_t(windowLength_)) return;
  uint8_t* stored = &buffers_.window[size_t(from)];
  if (oldMarks_.empty()) mark_ = ReceivedMarkNow(clock);
  MessageHeader header = DecodeMessageHeader(stored);
  SetReceivedMark(header, mark_);
  const MessageHeaderBytes marked = EncodeMessageHeader(header);
  // Only the bytes up to the reply time can change.
  if (std::equal(stored, stored + RECEIVED_MARK_BYTES, marked.begin())) return;
  OldMark old{at.position, {}};
  std::copy(stored, stored + RECEIVED_MARK_BYTES, old.bytes.begin());
  std::copy(marked.begin(), marked.begin() + RECEIVED_MARK_BYTES, stored);
  oldMarks_.push_back(old);
  if (markFrom_ == markTo_) markFrom_ = size_t(from);
  markTo_ = size_t(from) + RECEIVED_MARK_BYTES;
}

void MessageScanReader::WriteMarks() {
  if (markFrom_ == markTo_) return;
  try {
    messages_.WriteAt(windowStart_ + int64_t(markFrom_), &buffers_.window[markFrom_],
                      markTo_ - markFrom_);
  } catch (const platform::DosError&) {
    // The span's other bytes are the file's own, so only marks may have
    // gone out: their old bytes are put back.
    for (const OldMark& old : oldMarks_) {
      try {
        messages_.WriteAt(old.position, old.bytes.data(), old.bytes.size());
      } catch (const platform::DosError&) {
      }
    }
    throw;
  }
  markFrom_ = markTo_ = 0;
  oldMarks_.clear();
}

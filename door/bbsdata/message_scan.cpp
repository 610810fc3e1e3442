// The scan's reading path through a message base.
#include "door/bbsdata/message_scan.h"

#include <algorithm>
#include <cstring>

#include "door/bbsdata/mbf.h"

namespace {

constexpr size_t INDEX_PIECE = 64 * 1024;  // 16,384 entries
constexpr size_t WINDOW = 1024 * 1024;

}  // namespace

MessageScanReader::MessageScanReader(platform::DosFile& messages, platform::DosFile& index,
                                     int32_t lowMessage)
    : messages_(messages), index_(index), lowMessage_(lowMessage) {}

bool MessageScanReader::IndexEntry(int32_t m, int32_t& block) {
  int64_t slot = int64_t(m) - lowMessage_;
  if (slot < 0 || !index_.IsOpen()) return false;
  int64_t byte = slot * 4;
  if (indexFirst_ < 0 || byte < indexFirst_ * 4 ||
      byte + 4 > indexFirst_ * 4 + int64_t(indexLength_)) {
    indexPiece_.resize(INDEX_PIECE);
    ++readCalls;
    indexLength_ = index_.ReadAt(byte, indexPiece_.data(), INDEX_PIECE);
    indexFirst_ = slot;
    if (indexLength_ < 4) return false;  // beyond the end of the index
  }
  const uint8_t* entry = &indexPiece_[size_t(byte - indexFirst_ * 4)];
  return TryMbfToLong(entry, block);
}

bool MessageScanReader::Fetch(int64_t pos, size_t n, uint8_t* out) {
  bool inWindow = windowStart_ >= 0 && pos >= windowStart_ &&
                  pos + int64_t(n) <= windowStart_ + int64_t(windowLength_);
  if (!inWindow) {
    if (n > WINDOW) {  // a message larger than the window is read alone
      ++readCalls;
      return messages_.ReadAt(pos, out, n) == n;
    }
    window_.resize(WINDOW);
    ++readCalls;
    windowLength_ = messages_.ReadAt(pos, window_.data(), WINDOW);
    windowStart_ = pos;
    if (windowLength_ < n) return false;
  }
  std::memcpy(out, &window_[size_t(pos - windowStart_)], n);
  return true;
}

MessageLocation MessageScanReader::Read(int32_t m, MessageHeader& header, std::string& text) {
  int32_t block = 0;
  if (!IndexEntry(m, block) || block <= 1) return {};  // block 1 is the base header
  int64_t position = int64_t(block - 1) * MESSAGE_BLOCK;
  MessageHeader read{};
  if (!Fetch(position, read.size(), read.data())) return {};
  int blocks = read[MH_BLOCK_COUNT];
  if (blocks == 0) return {};
  size_t textLength = size_t(blocks - 1) * MESSAGE_BLOCK;
  text.resize(textLength);
  if (textLength > 0 &&
      !Fetch(position + MESSAGE_BLOCK, textLength, reinterpret_cast<uint8_t*>(text.data())))
    return {};
  header = read;
  return {position, block};
}

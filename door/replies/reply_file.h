// The reply file BBSID.MSG: 128-byte blocks. Block 1 starts with the BBS ID,
// left-justified and blank padded; then each reply is a header block
// (QwkReplyHeader) followed by (blocks - 1) text blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/replies/reply_header.h"
#include "platform/files.h"

// True when the first 8 bytes of the reply file, trailing blanks removed,
// name the board's BBS ID (both compared in capitals).
bool ReplyFileNamesBoard(std::string_view firstBytes, std::string_view bbsid);

// One reply as read.
struct ReplyRecord {
  QwkReplyBlock block{};
  QwkReplyHeader header;
  std::string text;  // (blocks - 1) x 128 bytes as stored
};

// Reads the replies of an open reply file one by one; every count and
// length is checked against the file before it is used.
struct ReplyFileReader {
  platform::DosFile* file = nullptr;
  int64_t size = 0;
  int64_t offset = QWK_BLOCK;  // block 1 names the board
  int ordinal = 0;             // replies read so far, the damaged one included
  // The file's bytes from windowAt on, read ahead in pieces of at least
  // READ_AHEAD bytes.
  std::string window;
  int64_t windowAt = 0;
  static constexpr size_t READ_AHEAD = 64 * 1024;
};

enum class ReplyRead {
  Reply,    // the next reply is in the record
  End,      // no further whole reply: the end of the file, a header block
            // that is the file's last, or a piece shorter than a block
  Damaged,  // blocks below 1 or above 255, or text past the end of the file
};

ReplyRead ReadNextReply(ReplyFileReader& reader, ReplyRecord& record);

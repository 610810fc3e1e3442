// Reading the replies of BBSID.MSG, bounded by the file.
#include "door/replies/reply_file.h"

#include <algorithm>

#include "platform/paths.h"

bool ReplyFileNamesBoard(std::string_view firstBytes, std::string_view bbsid) {
  return platform::UpperAscii(platform::TrimTrailingBlanks(firstBytes.substr(0, 8))) ==
         platform::UpperAscii(bbsid);
}

namespace {

// Copies n bytes at `offset` from the read-ahead window, filling it from
// the file first when they are not all in it; false when the file ends
// before them.
bool ReadBytes(ReplyFileReader& reader, int64_t offset, void* to, size_t n) {
  const int64_t inWindow = offset - reader.windowAt;
  if (inWindow < 0 || inWindow + int64_t(n) > int64_t(reader.window.size())) {
    const int64_t left = std::max<int64_t>(reader.size - offset, 0);
    reader.window.resize(size_t(std::min<int64_t>(
        std::max<int64_t>(int64_t(n), int64_t(ReplyFileReader::READ_AHEAD)), left)));
    reader.windowAt = offset;
    reader.window.resize(reader.file->ReadAt(offset, reader.window.data(), reader.window.size()));
    if (reader.window.size() < n) return false;
    std::copy_n(reader.window.data(), n, static_cast<char*>(to));
    return true;
  }
  std::copy_n(reader.window.data() + inWindow, n, static_cast<char*>(to));
  return true;
}

}  // namespace

ReplyRead ReadNextReply(ReplyFileReader& reader, ReplyRecord& record) {
  const int64_t left = reader.size - reader.offset;
  if (left < QWK_BLOCK) return ReplyRead::End;
  if (!ReadBytes(reader, reader.offset, record.block.data(), QWK_BLOCK)) return ReplyRead::End;
  reader.offset += QWK_BLOCK;
  // A header block that is the file's last block is no reply.
  if (reader.offset >= reader.size) return ReplyRead::End;
  reader.ordinal += 1;
  record.header = ReadReplyHeader(record.block);
  const int blocks = record.header.blocks;
  if (blocks < MIN_REPLY_BLOCKS || blocks > MAX_REPLY_BLOCKS) return ReplyRead::Damaged;
  const int64_t textBytes = int64_t(blocks - 1) * QWK_BLOCK;
  if (textBytes > reader.size - reader.offset) return ReplyRead::Damaged;
  record.text.assign(size_t(textBytes), '\0');
  if (textBytes > 0 && !ReadBytes(reader, reader.offset, record.text.data(), record.text.size()))
    return ReplyRead::Damaged;
  reader.offset += textBytes;
  return ReplyRead::Reply;
}

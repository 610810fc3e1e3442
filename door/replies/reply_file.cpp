// Reading the replies of BBSID.MSG, bounded by the file.
#include "door/replies/reply_file.h"

#include "platform/paths.h"

bool ReplyFileNamesBoard(std::string_view firstBytes, std::string_view bbsid) {
  return platform::UpperAscii(platform::TrimTrailingBlanks(firstBytes.substr(0, 8))) ==
         platform::UpperAscii(bbsid);
}

ReplyRead ReadNextReply(ReplyFileReader& reader, ReplyRecord& record) {
  const int64_t left = reader.size - reader.offset;
  if (left < QWK_BLOCK) return ReplyRead::End;
  if (reader.file->ReadAt(reader.offset, record.block.data(), QWK_BLOCK) < size_t(QWK_BLOCK))
    return ReplyRead::End;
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
  if (textBytes > 0 && reader.file->ReadAt(reader.offset, record.text.data(), record.text.size()) <
                           record.text.size())
    return ReplyRead::Damaged;
  reader.offset += textBytes;
  return ReplyRead::Reply;
}

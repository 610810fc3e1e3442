// MESSAGES.DAT and the index files of a packet.
#include "door/packet/message_file.h"

#include "platform/paths.h"

namespace {

constexpr size_t FLUSH_AT = 256 * 1024;

}  // namespace

void PacketFile::Create(const std::string& hostPath) {
  file_.Close();
  path_ = hostPath;
  pending_.clear();
  written_ = 0;
  // The work directory is the node's own and was mapped once: the file is
  // made under its exact upper-case name, with no search of the directory.
  file_ = platform::DosFile::CreateFreshAtHostPath(path_);
}

void PacketFile::Append(const void* data, size_t n) {
  pending_.append(static_cast<const char*>(data), n);
  if (pending_.size() >= FLUSH_AT) Flush();
}

void PacketFile::Flush() {
  if (pending_.empty() || !file_.IsOpen()) return;
  file_.WriteAt(written_, pending_.data(), pending_.size());
  written_ += int64_t(pending_.size());
  pending_.clear();
}

void PacketFile::Close() {
  Flush();
  file_.Close();
}

void IncludeList::Create(const std::string& path) {
  // In the node's own work directory, as the packet files.
  file = platform::DosFile::CreateInOwnDirectory(path, platform::Access::Write,
                                                 platform::Sharing::Compatible);
  if (file.Size() != 0) file.Truncate(0);
  size = 0;
  pending.clear();
}

void IncludeList::Add(const std::string& path) {
  // The archiver gets host paths: it knows nothing of drive letters.
  Flush();
  const std::string line = platform::HostPath(path) + "\r\n";
  file.WriteAt(size, line.data(), line.size());
  size += int64_t(line.size());
}

void IncludeList::AddHostPath(const std::string& hostPath) {
  pending += hostPath + "\r\n";
}

void IncludeList::Flush() {
  if (pending.empty() || !file.IsOpen()) return;
  // Written at the same place again after a failure: a retried call adds
  // no line twice.
  file.WriteAt(size, pending.data(), pending.size());
  size += int64_t(pending.size());
  pending.clear();
}

void StartMessageFile(QwkPacketFiles& files, const std::string& workDir,
                      std::string_view openingText) {
  files.dir = platform::HostPath(workDir);
  if (files.dir.empty() || files.dir.back() != '/') files.dir += '/';
  files.messages.Create(files.dir + "MESSAGES.DAT");
  // An opening text longer than a block is cut, so the first message in
  // block 2 never overwrites it.
  std::string block(openingText.substr(0, QWK_BLOCK));
  block.resize(QWK_BLOCK, ' ');
  files.messages.Append(block);
  files.personal = {files.dir + "PERSONAL.NDX", {}};
}

void EndPacketIndex(QwkPacketFiles& files, PacketIndex& index, IncludeList& include,
                    bool intoPacket) {
  if (!index.bytes.empty() && intoPacket) {
    include.AddHostPath(index.path);
    files.indexWriter.Write(index.path, std::move(index.bytes));
  }
  index = {};
}

std::string ConferenceIndexName(int conference) {
  std::string digits = "000" + std::to_string(conference < 0 ? -conference : conference);
  return digits.substr(digits.size() - 3) + ".NDX";
}

void StartConferenceIndex(QwkPacketFiles& files, int conference) {
  files.conferenceIndex = {files.dir + ConferenceIndexName(conference), {}};
}

QwkMessageHeader ToQwkHeader(const MessageHeader& pcb, int conference, bool netStatus) {
  QwkMessageHeader q;
  q.status = pcb.status;
  q.number = pcb.number;
  q.date = std::string(Text(pcb.date));
  q.time = std::string(Text(pcb.time));
  q.toName = std::string(Text(pcb.toName));
  q.fromName = std::string(Text(pcb.fromName));
  q.subject = std::string(Text(pcb.subject));
  q.password = std::string(Text(pcb.password));
  q.reference = pcb.reference;
  q.blockCount = pcb.blockCount;
  q.activeFlag = pcb.activeFlag;
  q.conference = uint16_t(conference);
  q.netTag = netStatus && pcb.echoFlag == 'E' ? '*' : ' ';
  return q;
}

int32_t AppendQwkMessage(QwkPacketFiles& files, QwkMessageHeader header, std::string_view text,
                         bool personal) {
  // Readers skip a header that counts fewer than two blocks, and distrust
  // every index when an entry points at the file's last block: a message
  // without text gets one blank text block.
  static const std::string BLANK_BLOCK(QWK_BLOCK, ' ');
  if (text.empty()) {
    text = BLANK_BLOCK;
    header.blockCount = 2;
  }
  int32_t block = int32_t(files.messages.Size() / QWK_BLOCK + 1);
  QwkIndexBytes record = EncodeQwkIndexRecord({block, QwkConferenceByte(header.conference)});
  const std::string_view entry(reinterpret_cast<const char*>(record.data()), record.size());
  if (personal) files.personal.bytes += entry;
  files.conferenceIndex.bytes += entry;
  QwkHeaderBytes bytes = EncodeQwkHeader(header);
  files.messages.Append(bytes.data(), bytes.size());
  files.messages.Append(text);
  return block;
}

// Fuzz target: a damaged message base (message file and index) read as the
// door reads it: the header, every indexed message one by one and through
// the scan's read-ahead reader, which must agree, each one put into a
// packet's MESSAGES.DAT, and the last-read pointer from a date. A message
// read must lie within the file, and its packet header must count the
// blocks written for it.
#include <cstdint>
#include <string>

#include "boardfiles/message_base.h"
#include "boardfiles/message_scan.h"
#include "door/packet/message_file.h"
#include "door/packet/qwk_records.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = fuzz::SplitInput(data, size, 3);
  const std::string path = fuzz::ScratchDir() + "MSGS";
  fuzz::PutFile("MSGS", parts[1]);
  fuzz::PutFile("MSGS.NDX", parts[2]);
  const int64_t fileSize = int64_t(parts[1].size());
  platform::NoRetry policy;
  const platform::DataAccess access{false, platform::SystemClock(), policy};
  try {
    MessageBase base;
    std::string missing;
    fuzz::Check(OpenMessageBase(base, path, access, missing));
    const int64_t last = LastIndexedMessage(base, policy);
    fuzz::Check(last <= base.highMessage);
    // The scan's buffers live across bases, as in a scan of many: nothing
    // of an earlier input may show through.
    static ScanBuffers buffers;
    MessageScanReader scan(base.messages, base.index, base.lowMessage, buffers, last);
    MessageHeader scanned{};
    std::string scannedText;
    QwkPacketFiles packet;
    StartMessageFile(packet, fuzz::ScratchDir(), "opening");
    StartConferenceIndex(packet, 1);
    std::vector<int32_t> packed;
    for (int64_t t = base.lowMessage; t <= last; ++t) {
      int32_t m = int32_t(t);
      MessageLocation at = ReadMessage(base, m, policy);
      // The scan's two ways: header and text at once, or the header first.
      MessageLocation seen;
      if (t % 2 == 0) {
        seen = scan.Read(int32_t(t), scanned, scannedText);
      } else {
        seen = scan.Read(int32_t(t), scanned);
        if (seen.position != 0) scan.TakeText(scannedText);
      }
      fuzz::Check(at.position == seen.position);
      if (at.position == 0) {
        fuzz::Check(m == 0);
        continue;
      }
      fuzz::Check(m == int32_t(t));
      fuzz::Check(at.position >= MESSAGE_BLOCK);
      fuzz::Check(at.position + MESSAGE_BLOCK + int64_t(base.text.size()) <= fileSize);
      fuzz::Check(base.text.size() == size_t(base.header.blockCount - 1) * MESSAGE_BLOCK);
      fuzz::Check(scanned == base.header && scannedText == base.text);
      // Whatever its bytes, a header is written back as it was read.
      MessageHeaderBytes read{};
      base.messages.ReadAt(at.position, read.data(), read.size());
      fuzz::Check(EncodeMessageHeader(base.header) == read);
      QwkMessageHeader qwk = ToQwkHeader(base.header, 1, t % 2 == 0);
      packed.push_back(AppendQwkMessage(packet, qwk, base.text, t % 3 == 0));
    }
    // Each message in the packet: its header at its block, counting the
    // blocks up to the next one.
    packet.messages.Close();
    const std::string dat = fuzz::ReadWhole(fuzz::ScratchDir() + "MESSAGES.DAT");
    fuzz::Check(dat.size() % QWK_BLOCK == 0);
    packed.push_back(int32_t(dat.size() / QWK_BLOCK + 1));
    for (size_t i = 0; i + 1 < packed.size(); ++i) {
      QwkMessageHeader h = DecodeQwkHeader(reinterpret_cast<const uint8_t*>(dat.data()) +
                                           size_t(packed[i] - 1) * QWK_BLOCK);
      fuzz::Check(h.blockCount >= 2 && h.blockCount == packed[i + 1] - packed[i]);
    }
    // The pointer from a date: at or above lowMessage, never above highMessage.
    CurrentConference conference;
    conference.messageBase = path;
    std::string date(parts[0].substr(0, 8));
    FindLastResult found = FindLastByDate(base, conference, date, access);
    if (!found.badDate && !found.baseMissing && base.lowMessage <= base.highMessage) {
      fuzz::Check(conference.lastRead >= base.lowMessage);
      fuzz::Check(conference.lastRead <= base.highMessage);
    }
  } catch (const platform::DosError&) {
    // A file error for the fatal-error path.
  }
  return 0;
}

// Fuzz target: a reply file as the caller's reader might send it, through
// the board check, the reply reader, the header mapping and the control
// message rules. Every reply read must lie within the file and map to a
// header the message base can store.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/replies/control_message.h"
#include "door/replies/reply_file.h"
#include "door/replies/reply_header.h"
#include "platform/files.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The file the reader reads: the input in an anonymous memory file.
struct MemoryFile {
  int fd = memfd_create("reply", 0);
  ~MemoryFile() {
    if (fd >= 0) close(fd);
  }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

void ExerciseControlRules(const MessageHeader& h, int32_t high) {
  ControlCommand command = SplitControlCommand(Text(h.subject));
  Check(command.word.find(' ') == std::string::npos);
  Check(AddPointer(command.argument, 10, high) >= 0);
  Check(AddPointer(command.argument, 10, high) <= std::max(high, 0));
  Check(ResetPointer(command.argument, INT32_MAX) >= 0);
  if (const OptionCommand* option = FindOptionCommand(command.word))
    ApplyOptionArgument(0x55, option->bit, command.argument);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile memory;
  if (memory.fd < 0) return 0;
  if (size > 0 && write(memory.fd, data, size) != ssize_t(size)) return 0;
  platform::DosFile file =
      platform::DosFile::Open(memory.Path(), platform::Access::Read, platform::Sharing::Compatible);
  std::string first(reinterpret_cast<const char*>(data), size < 8 ? size : 8);
  ReplyFileNamesBoard(first, "KXTEST");

  ReplyFileReader reader;
  reader.file = &file;
  reader.size = file.Size();
  ReplyRecord record;
  CurrentConference conference;
  for (;;) {
    const int64_t before = reader.offset;
    ReplyRead read = ReadNextReply(reader, record);
    if (read != ReplyRead::Reply) break;
    Check(reader.offset > before && reader.offset <= reader.size);
    Check(record.header.blocks >= 1 && record.header.blocks <= 255);
    Check(record.text.size() == size_t(record.header.blocks - 1) * 128);
    // Conference flags and options from the reply's own bytes.
    conference.echoMail = record.block[123] & 1;
    conference.forcePrivate = record.block[123] & 2;
    ReplyMapping mapping{&conference, int16_t(record.block[124]), std::string(25, 'C'),
                         "12-24-2026", "10:00:00"};
    MessageHeader h = MapReplyHeader(record.header, mapping);
    Check(h.blockCount == record.header.blocks);
    Check(h.echoFlag == 'E' || h.echoFlag == ' ');
    Check(h.reserved == BlankText<MH_RESERVED_WIDTH>());
    ExerciseControlRules(h, record.header.reference);
  }
  return 0;
}

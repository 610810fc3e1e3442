// Fuzz target: a damaged conference file (.@@@) as the door loads it for a
// caller whose USERS.SYS rights come from the input too, and as the system
// manager reads the conference names. Every listed conference must be one
// that loads, lies within the file and that the caller may read.
#include <cstdint>
#include <string>

#include "door/bbsdata/board_config.h"
#include "fuzz/fuzz_support.h"
#include "sysmgr/startup.h"

namespace {

// PCBOARD.DAT naming the scratch conference file on line 31.
void WritePcboardDat() {
  static bool written = false;
  if (written) return;
  std::string text;
  for (int line = 1; line <= PCBOARD_DAT_LINES; ++line)
    text += (line == 31 ? fuzz::ScratchDir() + "CNAMES" : "LINE " + std::to_string(line)) + "\r\n";
  fuzz::PutFile("PCBOARD.DAT", text);
  written = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WritePcboardDat();
  std::vector<std::string_view> parts = fuzz::SplitInput(data, size, 4);
  std::vector<uint8_t> registered(parts[0].begin(), parts[0].end());
  std::vector<uint8_t> lockedOut(parts[1].begin(), parts[1].end());
  const int16_t security =
      parts[2].size() >= 2 ? int16_t(uint8_t(parts[2][0]) | uint8_t(parts[2][1]) << 8) : 10;
  const int16_t highest =
      parts[2].size() >= 4 ? int16_t(uint8_t(parts[2][2]) | uint8_t(parts[2][3]) << 8) : 40;
  fuzz::PutFile("CNAMES.@@@", parts[3]);
  const int64_t fileSize = int64_t(parts[3].size());

  platform::NoRetry policy;
  const platform::DataAccess access{false, platform::SystemClock(), policy};
  try {
    BoardConfig board = ReadBoardConfig(fuzz::ScratchDir(), access);
    ConferenceState conference;
    OpenConferenceFile(conference, board, access);
    fuzz::Check(conference.recordSize >= CONFERENCE_RECORD_READ);
    LastReadTable lastRead{};
    for (size_t i = 0; i < lastRead.size(); ++i) lastRead[i] = int32_t(i);
    ConferenceRights rights{registered, lockedOut, security};
    const int16_t top = HighestConference(highest, uint16_t(registered.size() * 8));
    fuzz::Check(top <= MAX_CONFERENCE_NUMBER);
    BuildConferenceTable(conference, lastRead, {rights, top, (size & 1) != 0}, policy);
    fuzz::Check(conference.count == int16_t(conference.table.size()));
    int16_t before = -1;
    for (const ConferenceEntry& entry : conference.table) {
      fuzz::Check(entry.number > before && entry.number <= top);
      before = entry.number;
      fuzz::Check(entry.listName.size() == 13);
      fuzz::Check(CONF_SIZE_BYTES + int64_t(entry.number + 1) * conference.recordSize <=
                  fileSize + conference.recordSize - CONFERENCE_RECORD_READ);
      LoadConference(conference, lastRead, entry.number, policy);
      fuzz::Check(conference.current.present == 'X');
      fuzz::Check(conference.current.number == entry.number);
      fuzz::Check(conference.current.lastRead == entry.number);
      fuzz::Check(conference.current.name.size() == size_t(CONF_NAME_LENGTH));
      fuzz::Check(conference.current.messageBase.size() == size_t(CONF_MESSAGE_BASE_LENGTH));
      fuzz::Check(IsConferenceAvailable(conference.current, rights));
    }
    StoreLastRead(conference.current, lastRead);
  } catch (const platform::DosError&) {
    // No record size, or a record size the board never writes.
  }
  for (const std::string& name : sysmgr::ReadBoardConferenceNames(fuzz::ScratchDir()))
    fuzz::Check(name.size() == 12);
  return 0;
}

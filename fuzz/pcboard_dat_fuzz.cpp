// Fuzz target: PCBOARD.DAT as the door and the system manager read it: the
// kept lines, the caller log's node suffix and the colour-restore sequence.
// A file of fewer than 180 lines is refused with error 62.
#include <cstdint>
#include <string>

#include "door/bbsdata/board_config.h"
#include "fuzz/fuzz_support.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::PutFile("PCBOARD.DAT", text);
  platform::NoRetry policy;
  const platform::DataAccess shared{true, platform::SystemClock(), policy};
  const size_t lines = platform::SplitTextLines(text).size();
  try {
    BoardConfig board = ReadBoardConfig(fuzz::ScratchDir(), shared);
    fuzz::Check(lines >= size_t(PCBOARD_DAT_LINES));
    const std::string log = board.callerLogPath;
    const uint8_t node = size ? data[size - 1] : 0;
    AppendNodeToCallerLog(board, shared, node);
    AppendNodeToCallerLog(board, shared, node);
    fuzz::Check(board.callerLogPath == log + std::to_string(int(node)));
    std::string restore = ColourRestoreSequence(board);
    fuzz::Check(restore.size() == board.colourParamA.size() + board.colourParamB.size() + 4);
  } catch (const platform::DosError& error) {
    fuzz::Check(error.number == platform::ERR_INPUT_PAST_END && lines < size_t(PCBOARD_DAT_LINES));
  }
  return 0;
}

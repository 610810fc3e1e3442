// Fuzz target: texts with colour codes, "@CLS@", a final ";" and a leading
// "<" through Print and the colour-code translation, on the local screen and
// the caller's line, with and without ANSI and colour codes. The first byte
// picks the line's settings.
#include <fcntl.h>

#include <cstdint>
#include <string>

#include "door/terminal/output.h"
#include "fuzz/fuzz_support.h"
#include "testsupport/fake_clock.h"

namespace {

struct Terminal {
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  TerminalState state;
  Terminal() {
    state.console.Open(-1, devNull);
    state.port.OpenDevice("fd:" + std::to_string(devNull), 0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Terminal terminal;
  static testsupport::FakeClock clock;
  if (size == 0) return 0;
  const uint8_t settings = data[0];
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  TerminalLine line{terminal.state, clock};
  line.remote = settings & 1;
  line.ansi = settings & 2;
  line.colourCodes = !(settings & 4);
  terminal.state.lineCounter = int16_t((settings >> 3) % 22);

  std::string translated = text;
  TranslateColourCodes(translated, line.colourCodes, line.ansi);
  if (!line.colourCodes && (text.empty() || text[0] != '|')) fuzz::Check(translated == text);
  // A code of four characters becomes at most a sequence of 16.
  fuzz::Check(translated.size() <= text.size() + 3 * text.size());
  if (!line.ansi) fuzz::Check(translated.size() <= text.size());

  Print(line, text);
  fuzz::Check(terminal.state.lineCounter >= 0 && terminal.state.lineCounter <= 21);
  PrintCallerText(line, text);
  fuzz::Check(terminal.state.lineCounter >= 0 && terminal.state.lineCounter <= 21);
  if (settings & 8) ClearLocalScreen(terminal.state);
  return 0;
}

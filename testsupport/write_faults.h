// Disk-full and kill faults in the programs' writes, for tests: a rule set
// here (or in the environment variable KORVEX_WRITE_FAULT of a program built
// with this seam, such as the tests' door bin/korvex-faults) makes chosen
// writes of every platform::DosFile fail with ENOSPC or end the process.
//
// A rule is ACTION:N or ACTION:N:FILE. With FILE (a last path component,
// compared ignoring case) only writes to that file count and are hit.
//   full:N  the disk has room for N more bytes. Writes that grow a file
//           past its end use that room; the write that finds too little
//           puts what fits and fails with "no space", and so does every
//           later write that grows a file. Writes over bytes a file already
//           has need no room and go through, as on a real disk.
//   fail:N  the Nth write fails with "no space" and writes nothing; the
//           writes before and after it go through.
//   kill:N  the Nth write ends the process with SIGKILL before writing.
//   tear:N  the Nth write puts the first half of its bytes, then ends the
//           process with SIGKILL (a write torn by a crash).
// Writes are counted from 1 in the order the process makes them.
//
// KORVEX_WRITE_TRACE=PATH (read at start as well) appends one line per
// write of the process to PATH: its number among all writes, the host
// path, the offset and the byte count, so that a test can choose its point.
#pragma once

#include <string>

namespace testsupport {

// Installs `rule` (an empty rule removes any); returns false, installing
// nothing, when it cannot be read.
bool SetWriteFault(const std::string& rule);
void ClearWriteFault();
// Writes counted under the current rule (all writes when the rule names no
// file), and whether its fault has struck.
int WritesSeen();
bool WriteFaultStruck();

// Installs a rule for the scope of a test.
struct ScopedWriteFault {
  explicit ScopedWriteFault(const std::string& rule) { ok = SetWriteFault(rule); }
  ~ScopedWriteFault() { ClearWriteFault(); }
  ScopedWriteFault(const ScopedWriteFault&) = delete;
  ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;
  bool ok = false;
};

}  // namespace testsupport

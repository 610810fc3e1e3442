// A probe of byte-range locks between two processes on the file system of
// a file, as several nodes rely on them (base writers, shared opens).
#pragma once

#include <string>

namespace platform {

// Whether a byte-range lock that one process holds on `hostPath` is seen by
// a second process, which must then be refused a conflicting lock while it
// can still share a read lock. Read-only: both processes open the file for
// reading, lock a byte far beyond its data and write nothing. Returns "" when
// the locks work, otherwise what failed, with the system's error text.
std::string ProbeRangeLocks(const std::string& hostPath);

}  // namespace platform

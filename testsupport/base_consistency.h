// Whether a conference message base is whole, for the crash and disk-full
// tests: read with the test support's own readers, not the door's.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// What is wrong with the base (message file and messagePath + ".NDX"); empty
// when it checks clean:
// - the header's lowMessage and highMessage describe a range (low <= high + 1);
// - every index entry from lowMessage to highMessage is 0 or names a header
//   block within the file whose message carries that number, with a block
//   count of at least 1 and all its blocks within the file;
// - no index entry above highMessage names a block (the header says what the
//   base holds);
// - no two entries name the same block.
std::vector<std::string> BaseProblems(const std::string& hostPathOfMessageFile);

}  // namespace testsupport

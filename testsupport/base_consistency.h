// Whether a conference message base is whole, for the crash and disk-full
// tests: read with the test support's own readers, not the door's.
#pragma once

#include <map>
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

// For a base that is only appended to (the upload tests): BaseProblems,
// and also records that do not overlap, nothing after the last message the
// base counts (no post left behind uncounted), and activeCount equal to the
// active messages indexed.
std::vector<std::string> AppendedBaseProblems(const std::string& hostPathOfMessageFile);

// The text of every message the index reaches, counted: how often each
// text (trailing blanks removed) is in the base.
std::map<std::string, int> IndexedTexts(const std::string& hostPathOfMessageFile);

}  // namespace testsupport

// Checks a conference message base the way a careful sysop tool would,
// from the layout tables alone: what a failed or killed writer may never
// leave behind.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace testsupport {

// Empty when the base is clean; otherwise what is wrong with it. Clean: a
// header of at least 18 bytes; an index entry for every number from
// lowMessage to highMessage, none above it; each entry 0 or the block of a
// header that carries its number and whose blocks lie inside the file;
// records that do not overlap and leave nothing after the last of them; and
// activeCount equal to the active messages indexed.
std::string CheckMessageBase(const std::string& hostPathOfMessageFile);

// The text of every message the index reaches, counted: how often each
// text (trailing blanks removed) is in the base.
std::map<std::string, int> IndexedTexts(const std::string& hostPathOfMessageFile);

}  // namespace testsupport

// KXSYSM's main key loop and the changes it makes to the record shown.
#pragma once

#include <string>

#include "sysmgr/system_manager.h"

namespace sysmgr {

// Shows record 1 and acts on keys until X or ESC ends the run.
[[noreturn]] void MainKeyLoop(SystemManager& s);

// Moves to the record before (-1) or after (+1) the current one, wrapping
// between 1 and userCount, and reads it.
void MoveToRecord(SystemManager& s, int step);

// Keys "0", "1" and "2": asks for a new counter value; a non-empty answer is
// stored into the fixed part as the file holds it and saved. Returns false
// for any other key.
bool EditCounter(SystemManager& s, int ch);

// Writes the record's fixed part back in one positioned write.
void SaveFixedPart(SystemManager& s);

// A failed read or write of KORVEX.USR: its text on the prompt row for two
// seconds (a key ends the wait), then the record as the file holds it.
void ReportFileError(SystemManager& s, const std::string& what);

}  // namespace sysmgr

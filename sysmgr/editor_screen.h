// The main screen of KXSYSM: its fixed texts and one user record's fields.
#pragma once

#include "sysmgr/system_manager.h"

namespace sysmgr {

// Every row of the main screen but the prompt row 22.
void DrawEditorScreen(SystemManager& s);

// The record's fields at their places, after the prompt row is cleared.
void ShowRecord(SystemManager& s);

// The part of ShowRecord the conference screen refreshes: the prompt row,
// the name (row 5) and the three counters (row 7).
void ShowPromptNameCounters(SystemManager& s);

// Number of conferences whose byte has bit value 1 set.
int SelectedConferenceCount(const std::vector<uint8_t>& map);

}  // namespace sysmgr

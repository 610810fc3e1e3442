// The one-line text editor of KXSYSM's prompts.
#pragma once

#include <string>

#include "sysmgr/system_manager.h"

namespace sysmgr {

// Edits a text that starts empty in a field of `maximum` characters at
// (row, column) and returns it when Enter is pressed. ESC clears a filled
// text and returns an empty one. Insert or overwrite mode starts as the
// keyboard's insert state and follows the Ins key.
std::string FieldEditor(SystemManager& s, int row, int column, int maximum);

}  // namespace sysmgr

// Placeholder bodies; replaced by the real operations.
#include "door/bbsdata/board_config.h"
#include "door/session/door.h"

void ReadBoardConfig(Door&) {}
std::string ColourRestoreSequence(const Door&) { return {}; }
void OpenConferenceFile(Door&) {}
void LoadConference(Door&, int16_t) {}
void StoreLastRead(Door&) {}
bool IsConferenceAvailable(Door&) { return false; }
void BuildConferenceTable(Door&) {}

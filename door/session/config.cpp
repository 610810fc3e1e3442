// Placeholder bodies; replaced by the real operations.
#include "door/session/config.h"
#include "door/session/door.h"

const std::string& MessageCatalogue::Entry(int n) const { return entries[(n >= 0 && n <= CATALOGUE_CAPACITY) ? n : 0]; }
void LoadMessageCatalogue(Door&) {}
void ReadDoorConfig(Door&, const std::string&) {}
void PrepareWorkDir(Door&) {}
void ReturnHome(Door&) {}
bool FileExists(const std::string&) { return false; }

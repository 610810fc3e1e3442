// Placeholder bodies; replaced by the real operations.
#include "door/settings/door_user.h"
#include "door/session/door.h"

void OpenUserFile(Door&) {}
void LoadUserSettings(Door&) {}
void SaveUserSettings(Door&) {}

// The caller's door settings as the door holds them for the session.
#pragma once

#include <cstdint>
#include <vector>

#include "userfile/user_settings.h"

struct Door;

struct DoorUserState {
  userfile::UserSettings settings;
  std::vector<uint8_t> conferenceMap;  // highestConference + 1 bytes
  int16_t highestConference = 0;
  int16_t maxConference = 0;
  int16_t currentRecord = 0;
  bool newUser = false;
};

void OpenUserFile(Door& door);
void LoadUserSettings(Door& door);
void SaveUserSettings(Door& door);

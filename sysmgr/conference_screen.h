// KXSYSM's conference screen: a user's selected conferences with the replies
// posted in each, adding and dropping conferences, paging to other users.
#pragma once

#include <string>

#include "sysmgr/system_manager.h"

namespace sysmgr {

// Runs the conference screen until ESC goes back to the main screen (or X
// ends the run).
void ConferenceScreen(SystemManager& s);

// Turns a conference name typed at the add or drop prompt into "#" and the
// conference's number (with its leading blank). An answer that names no
// conference rings the bell and gives an empty text; so does nothing at all
// for an empty answer.
std::string ResolveConferenceName(SystemManager& s, const std::string& answer);

// "(count) " before a conference's name: the replies counted in the first
// upload slot that holds the conference.
std::string ReplyCountText(const userfile::UserSettings& settings, int conference);

}  // namespace sysmgr

// The sysop's FORCE list of KORVEX.CFG: conferences a caller cannot drop.
#pragma once

#include <cstdint>
#include <string_view>

// True when the conference number, in decimal, stands between two commas
// of the list (the configuration keeps it as ",3,5,9,").
bool IsForcedConference(std::string_view forceList, int16_t conference);

// The FORCE list test.
#include "doorfiles/force_list.h"

#include <string>

bool IsForcedConference(std::string_view forceList, int16_t conference) {
  // Both commas belong to the key, so 3 gives ",3," and misses ",13,35,".
  const std::string key = "," + std::to_string(conference) + ",";
  return forceList.find(key) != std::string_view::npos;
}

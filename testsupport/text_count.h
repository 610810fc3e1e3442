// How often a text occurs in what a test saw on a screen or in a log.
#pragma once

#include <cstddef>
#include <string_view>

namespace testsupport {

// Occurrences of `what` in `text`, overlapping ones included.
inline size_t CountOf(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace testsupport

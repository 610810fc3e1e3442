// The catalogue's entries, the work directory's forms and the door's
// number rules.
#include "door/settings/door_config.h"

#include <cmath>

#include "platform/errors.h"

// A number outside 0 to CATALOGUE_CAPACITY falls back to entry 0.
const std::string& MessageCatalogue::Entry(int n) const {
  return entries[(n >= 0 && n <= CATALOGUE_CAPACITY) ? n : 0];
}

// The last character of full is dropped as the closing separator, so full must end in one:
// "C:\WORK\" gives drive 3 ('C' is 67, less 64) and path "\WORK". The letter must be upper case
// for A to count as 1.
WorkDirForms ComputeWorkDirForms(const std::string& full) {
  WorkDirForms forms;
  forms.full = full;
  std::string path = full.empty() ? full : full.substr(0, full.size() - 1);
  if (path.size() >= 2 && path[1] == ':') {
    forms.drive = static_cast<unsigned char>(path[0]) - 64;
    path.erase(0, 2);
  }
  forms.path = path;
  return forms;
}

// Reads as far as the text is a number and ignores the rest: " -12.5x" gives -12.5, and a text
// without digits gives 0.
double NumericValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  double sign = 1;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') sign = -1;
    ++i;
  }
  double value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    value = value * 10 + (text[i++] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
      value += (text[i] - '0') * scale;
  }
  return sign * value;
}

int16_t IntegerValue(std::string_view text) {
  // Rounding comes before the range check, with halves going to even in the default mode: 32767.4
  // passes as 32767, but 32767.5 becomes 32768 and throws.
  double rounded = std::nearbyint(NumericValue(text));
  if (!(rounded >= -32768 && rounded <= 32767))
    throw platform::DosError(platform::ERR_OVERFLOW, "number out of range: " + std::string(text));
  return static_cast<int16_t>(rounded);
}

std::string TrimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

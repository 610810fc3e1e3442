// The catalogue's entries, the configuration file's lines, the work
// directory's forms and the door's number rules.
#include "doorfiles/door_config.h"

#include <cmath>

#include "platform/errors.h"
#include "platform/paths.h"

// An index outside 0 to 200 is answered from slot 0, so Entry(201) and Entry(-1) give the same
// text as Entry(0) and the array is never read out of bounds. The result refers into the catalogue
// and lasts only as long as it does.
const std::string& MessageCatalogue::Entry(int n) const {
  return entries[(n >= 0 && n <= CATALOGUE_CAPACITY) ? size_t(n) : 0];
}

WorkDirForms ComputeWorkDirForms(const std::string& full) {
  WorkDirForms forms;
  forms.full = full;
  // The last character goes whatever it is, which is why the text must already end in a separator.
  // "C:\WORK\" becomes "C:\WORK" here, then drive 3 and path "\WORK".
  std::string path = full.empty() ? full : full.substr(0, full.size() - 1);
  if (path.size() >= 2 && path[1] == ':') {
    // 'C' is 67, less 64 gives 3. This counts on a capital letter; ApplyConfigLine puts the whole
    // line in capitals before it stores a directory.
    forms.drive = static_cast<unsigned char>(path[0]) - 64;
    path.erase(0, 2);
  }
  forms.path = path;
  return forms;
}

// Reads left to right and stops at the first character that does not fit: " -12.5X" gives 12, then
// 12.5, then -12.5. Only blanks are skipped in front, not tabs.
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
    // Each further digit weighs a tenth of the one before: ".25" adds 2 * 0.1, then 5 * 0.01.
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
      value += (text[i] - '0') * scale;
  }
  return sign * value;
}

int16_t IntegerValue(std::string_view text) {
  double rounded = std::nearbyint(NumericValue(text));
  // The range is tested on the double, after rounding and before the cast, because casting a value
  // that does not fit is undefined. 32767.4 passes as 32767, while 32767.5 rounds to 32768 and
  // throws.
  if (!(rounded >= -32768 && rounded <= 32767))
    throw platform::DosError(platform::ERR_OVERFLOW, "number out of range: " + std::string(text));
  return static_cast<int16_t>(rounded);
}

std::string TrimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  // A text of blanks only has no first position, and substr would throw on npos.
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

namespace {

// Directory values are used as prefixes ("PCBOARD.SYS" is appended); a
// missing final separator is added so the names still join.
std::string WithSeparator(const std::string& dir) {
  // An empty directory stays empty; adding a separator would turn it into the root.
  if (dir.empty() || dir.back() == '\\' || dir.back() == '/') return dir;
  // "/" is added only when the text uses it and has no "\": "/srv/door" becomes "/srv/door/", but
  // "PCB" becomes "PCB\".
  bool hostStyle = dir.find('/') != std::string::npos && dir.find('\\') == std::string::npos;
  return dir + (hostStyle ? "/" : "\\");
}

// Keep this table in step with the branches of ApplyConfigLine. A key added only there would be
// applied and still be reported by IgnoredConfigLine as unknown.
constexpr const char* CONFIG_KEYS[] = {
    "MULTINODE", "PCB",        "WORK",      "BBSID",     "PHONE",     "CITY",
    "ZIP",       "UNZIP",      "USER",      "INTRO",     "INTRO2",    "DEFAULTCONFS",
    "FORCE",     "NEWS",       "300",       "1200",      "2400",      "9600",
    "LOCALQWK",  "LOCALREP",   "NOWELCOME", "NOGOODBYE", "YOURSONLY", "FILES",
    "BLTS",      "CAPITALIZE", "COLORIZE",  "NEWUSER",   "ULCREDIT",  "MAINMENU"};

bool IsConfigKey(const std::string& key) {
  for (const char* known : CONFIG_KEYS)
    if (key == known) return true;
  return false;
}

// Repeated lines add up: "1,2" and then "7" build "1,2," and "1,2,7,". A value that already ends
// in "," gets no second one.
void AppendToList(std::string& list, const std::string& value) {
  list += value;
  if (list.empty() || list.back() != ',') list += ',';
}

}  // namespace

std::string IgnoredConfigLine(const std::string& rawLine) {
  std::string line = platform::UpperAscii(rawLine);
  std::string trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed[0] == ';') return "";
  size_t equals = line.find('=');
  if (equals == std::string::npos) {
    if (trimmed == "MULTINODE")
      return "no \"=\": multinode mode stays off and the message bases are not locked "
             "(write MULTINODE=YES)";
    if (IsConfigKey(trimmed)) return "no \"=\": write " + trimmed + "=value";
    return "no \"=\" (begin a note with \";\")";
  }
  // The key is compared untrimmed, just as ApplyConfigLine does, so "PCB =X" fails here and is
  // explained below through its trimmed form.
  std::string key = line.substr(0, equals);
  if (IsConfigKey(key)) return "";
  std::string bare = TrimBlanks(key);
  if (IsConfigKey(bare)) {
    // key[0] is sound because a key whose trimmed form is known cannot be empty. With blanks on
    // both sides, only the leading ones are named.
    std::string why =
        (key[0] == ' ' ? "blanks stand before the key" : "a blank stands before \"=\"") +
        std::string(", so ") + bare + " is not set";
    if (bare == "MULTINODE")
      why += ": multinode mode stays off and the message bases are not locked";
    return why;
  }
  return bare.empty() ? "no key before \"=\"" : "the door has no key " + key;
}

bool ApplyConfigLine(DoorConfig& config, const std::string& rawLine) {
  std::string line = platform::UpperAscii(rawLine);
  size_t equals = line.find('=');
  if (equals == std::string::npos) return false;  // as "A=B": an unknown key
  // Only the first "=" splits the line, so a value may hold more of them. The value is trimmed,
  // the key is not.
  std::string key = line.substr(0, equals);
  std::string value = TrimBlanks(line.substr(equals + 1));

  if (key == "MULTINODE") {
    config.multinode = true;
  } else if (key == "PCB") {
    config.pcb = WithSeparator(value);
  } else if (key == "WORK") {
    // An empty value keeps the default work directory.
    if (!value.empty()) config.work = WithSeparator(value);
  } else if (key == "BBSID") {
    config.bbsid = value;
    if (config.bbsid.size() > 8)
      throw ConfigLineRefused{TXT_BBSID_TOO_LONG,
                              "BBSID " + config.bbsid + " is longer than 8 characters"};
  } else if (key == "PHONE") {
    config.phone = value;
  } else if (key == "CITY") {
    config.city = value;
  } else if (key == "ZIP") {
    config.zip = value;
  } else if (key == "UNZIP") {
    config.unzip = value;
  } else if (key == "USER") {
    config.user = WithSeparator(value);
  } else if (key == "INTRO") {
    config.intro = value;
  } else if (key == "INTRO2") {
    config.intro2 = value;
  } else if (key == "DEFAULTCONFS") {
    AppendToList(config.defaultConfs, value);
  } else if (key == "FORCE") {
    // The opening comma goes in once, while the list is empty: "3,5" and then "9" give ",3,5," and
    // ",3,5,9,".
    if (config.force.empty()) config.force.push_back(',');
    AppendToList(config.force, value);
  } else if (key == "NEWS") {
    config.news = value;
  } else if (key == "300" || key == "1200" || key == "2400" || key == "9600") {
    size_t comma = value.find(',');
    if (comma == std::string::npos)
      throw platform::DosError(platform::ERR_ILLEGAL_FUNCTION,
                               "speed key " + key + " without \",\"");
    // The branch admits just four keys, so whatever is left at the end is 9600.
    size_t row = key == "300"    ? SPEED_300
                 : key == "1200" ? SPEED_1200
                 : key == "2400" ? SPEED_2400
                                 : SPEED_9600;
    config.speedLimits[row].perConferenceLimit = IntegerValue(value.substr(0, comma));
    // The second number ends at any further comma: "200,500,9" gives 200 and 500. An empty half
    // reads as 0.
    config.speedLimits[row].perPacketLimit = IntegerValue(value.substr(comma + 1));
  } else if (key == "LOCALQWK") {
    config.localQwk = value;
    // The key's presence alone clears the flag, even with an empty value.
    config.askQwkDir = false;
  } else if (key == "LOCALREP") {
    config.localRep = value;
    config.askRepDir = false;
  } else if (key == "NOWELCOME") {
    // Any value but YES leaves the flag as it was, so a later NO does not undo an earlier YES.
    if (value == "YES") config.noWelcome = true;
  } else if (key == "NOGOODBYE") {
    if (value == "YES") config.noGoodbye = true;
  } else if (key == "YOURSONLY") {
    if (value == "YES") config.yoursOnly = true;
  } else if (key == "FILES") {
    config.files = value;
    if (value == "OFF") config.filesOff = true;
  } else if (key == "BLTS") {
    config.blts = value;
    if (value == "OFF") config.bulletinsOff = true;
  } else if (key == "CAPITALIZE") {
    config.capitalize = value;
  } else if (key == "COLORIZE") {
    config.colorize = value;
  } else if (key == "NEWUSER") {
    // An empty value reads as 0 and replaces the default of 202.
    config.newUser = IntegerValue(value);
  } else if (key == "ULCREDIT") {
    config.ulCredit = IntegerValue(value);
  } else if (key == "MAINMENU") {
    config.mainMenu = value;
  } else {
    return false;
  }
  return true;
}

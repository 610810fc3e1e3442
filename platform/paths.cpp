// DOS path texts to host paths: drive mapping, both separators, case-blind
// lookup of components that do not exist with the exact case.
#include "platform/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// Uses lstat, so a symbolic link counts as existing even when its target is gone. A failure such
// as a directory that may not be searched reads as missing, too.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` equal to `name` ignoring ASCII case, or "" when none.
std::string FindCaseBlind(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    // When several entries differ only in case, the first one readdir returns wins, and that order
    // is not sorted.
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// With KORVEX_DRIVE_D=/srv/d, "D:\WORK\A.TXT" gives root "/srv/d/" and parts "WORK", "A.TXT". The
// root carries its own "/" because Join and ResolveCase append the first part to it directly.
struct SplitPath {
  std::string root;  // "" (relative), or an absolute directory ending in "/"
  std::vector<std::string> parts;
  bool trailing = false;  // the text ended with a separator
};

SplitPath Split(std::string_view path) {
  SplitPath out;
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    out.root = DriveRoot(rest[0]);
    if (out.root.empty() || out.root.back() != '/') out.root += '/';
    // What follows the colon hangs off the drive's root with or without a separator: "D:A.TXT" and
    // "D:\A.TXT" split alike, as there is no current directory per drive.
    rest.remove_prefix(2);
  } else if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) {
    out.root = "/";
  }
  std::string part;
  for (char c : rest) {
    if (c == '/' || c == '\\') {
      // Empty parts are dropped, so doubled separators collapse and the leading one adds no part.
      if (!part.empty()) out.parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) out.parts.push_back(part);
  // A bare root is not marked as trailing, since its "/" is already in root and Join would write a
  // second one.
  out.trailing = !rest.empty() && (rest.back() == '/' || rest.back() == '\\') && !out.parts.empty();
  return out;
}

std::string Join(const SplitPath& s) {
  std::string out = s.root;
  for (size_t i = 0; i < s.parts.size(); ++i) {
    if (i) out += '/';
    out += s.parts[i];
  }
  if (out.empty()) out = s.root.empty() ? "." : s.root;
  if (s.trailing) out += '/';
  return out;
}

// Replaces each component missing with the exact case by the directory entry
// that matches it case-blind; stops at the first one with no match at all.
void ResolveCase(SplitPath& s) {
  std::string dir = s.root;  // "" means the current directory
  for (auto& part : s.parts) {
    std::string candidate = dir + part;
    if (part != "." && part != ".." && !Exists(candidate)) {
      std::string match = FindCaseBlind(dir.empty() ? "." : dir, part);
      // Nothing can lie below a missing directory, so the remaining parts stay as written, while
      // those already matched keep their real case: "work/new/a" becomes "Work/new/a" when only
      // "Work" exists.
      if (match.empty()) return;
      part = match;
      candidate = dir + part;
    }
    dir = candidate + "/";
  }
}

}  // namespace

std::string TrimTrailingBlanks(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string NumberWithBlank(long value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

std::string DriveRoot(char drive) {
  if (drive >= 'a' && drive <= 'z') drive = char(drive - 'a' + 'A');
  std::string name = std::string("KORVEX_DRIVE_") + drive;
  const char* value = std::getenv(name.c_str());
  if (!value || !*value) return "/";
  std::string root = value;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string DescribePath(std::string_view path, std::string_view host) {
  std::string text(path);
  bool drive = path.size() >= 2 && path[1] == ':' &&
               ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  std::string unmapped;
  if (drive) {
    std::string name = "KORVEX_DRIVE_" + UpperAscii(path.substr(0, 1));
    const char* value = std::getenv(name.c_str());
    if (!value || !*value) unmapped = name + " is not set";
  }
  // An unmapped drive is reported even when both texts agree. "D:\X" with host "/X" and no mapping
  // gives "D:\X (/X; KORVEX_DRIVE_D is not set)".
  if (host == path && unmapped.empty()) return text;
  text += " (" + std::string(host);
  if (!unmapped.empty()) text += "; " + unmapped;
  return text + ")";
}

std::string HostPath(std::string_view path) {
  SplitPath s = Split(path);
  std::string direct = Join(s);
  // An exact hit needs no directory listing and wins over entries that differ in case.
  if (Exists(direct)) return direct;
  ResolveCase(s);
  return Join(s);
}

std::string DirectHostPath(std::string_view path) {
  return Join(Split(path));
}

std::string HostPathForCreate(std::string_view path) {
  SplitPath s = Split(path);
  std::string direct = Join(s);
  if (Exists(direct)) return direct;
  ResolveCase(s);
  std::string resolved = Join(s);
  // Upper-casing waits until the case-blind search has failed, so an existing "New.txt" is reused
  // rather than joined by a second "NEW.TXT". If a directory is missing, just the last part
  // changes.
  if (!s.parts.empty() && !Exists(resolved)) {
    std::string& last = s.parts.back();
    if (last != "." && last != "..") last = UpperAscii(last);
    resolved = Join(s);
  }
  return resolved;
}

std::string HostPathInOwnDirectory(std::string_view path) {
  SplitPath s = Split(path);
  if (s.parts.empty() || s.trailing) return HostPath(path);
  std::string name = s.parts.back();
  if (name != "." && name != "..") name = UpperAscii(name);
  // The name is taken off before ResolveCase so that the search covers the directories alone.
  s.parts.pop_back();
  ResolveCase(s);
  // With no directory parts left the root is the whole prefix: "a.txt" gives "A.TXT", and "/a.txt"
  // gives "/A.TXT". Join would turn the empty root into ".".
  std::string dir = s.parts.empty() ? s.root : Join(s) + "/";
  return dir + name;
}

}  // namespace platform

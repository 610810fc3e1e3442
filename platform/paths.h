// DOS path texts to host paths.
//
// "\" and "/" both separate. A leading drive "X:" maps to $KORVEX_DRIVE_X
// (a drive without mapping maps to "/"). Components are matched case-blind
// when the exact name does not exist; the exact path is tried first.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Host path for an existing (or not yet existing) file named by a DOS or
// host path text. Components that do not exist are kept as written.
std::string HostPath(std::string_view path);

// The host path of `path` as written: the drive mapped, no component
// searched for (what HostPath gives when the path exists as written).
std::string DirectHostPath(std::string_view path);

// Host path for a file about to be created: as HostPath, but when the last
// component does not exist it is upper-cased, as a DOS file system stores it.
std::string HostPathForCreate(std::string_view path);

// Host path for a file of a directory that the program alone fills (its
// work directory): the directory is found as HostPath finds it, the name is
// taken in upper case, as a DOS file system stores it (and as the program
// made every file there), and the files already there are not searched for
// a case-blind match. Creating many files in one directory then costs no
// listing of it per file.
std::string HostPathInOwnDirectory(std::string_view path);

// Host directory a drive letter maps to ("/" when unmapped), without a
// trailing "/".
std::string DriveRoot(char drive);

// A path for messages to the sysop: the text as configured and, when it
// differs, the host path it maps to; a drive without its KORVEX_DRIVE_X
// variable is named, since that is the usual cause of a path not found.
std::string DescribePath(std::string_view path, std::string_view host);

// Upper-cases ASCII letters only.
std::string UpperAscii(std::string_view text);

// The text without its trailing blanks (fixed-width fields are blank-padded).
std::string TrimTrailingBlanks(std::string_view text);

// A number as the door and the tools show it: a leading blank when it is not
// negative.
std::string NumberWithBlank(long value);

}  // namespace platform

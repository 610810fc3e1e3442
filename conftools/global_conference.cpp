// KXADD and KXDEL: one pass over KORVEX.USR that applies the conference list
// to every record's ConferenceByteMap.
#include "conftools/global_conference.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "userfile/user_file.h"

namespace conftools {

namespace {

// The texts that differ between the two programs.
struct ToolTexts {
  const char* title;
  const char* usageDescription;
  const char* usageSyntax;
  const char* beforeList;
};

constexpr ToolTexts ADD_TEXTS = {
    "Korvex - Global Add Conferences - Please Stand By",
    "   Korvex Gobal ADD conference for all users.",
    "     KXADD [conference #],[Conference #],....",
    "Adding These conferences to each users list.",
};
constexpr ToolTexts DELETE_TEXTS = {
    "Korvex - Global Delete Conferences - Please Stand By",
    "   Korvex Gobal DELETE conference from all users configurations.",
    "     KXDEL [conference #],[Conference #],....",
    "Delete These conferences from each users list.",
};

void Line(std::ostream& out, const std::string& text = "") {
  out << text << "\r\n";
}

// Rewrites the byte map of every record, within its record (the header
// may still need the door's one-step repair). Every record lies within the
// file (the header has been checked), so any failure ends the pass.
void RewriteMaps(platform::DosFile& file, const userfile::UserFileHeader& header,
                 const std::string& list, userfile::ListOperation operation) {
  for (int n = 1; n <= header.userCount; ++n) {
    std::vector<uint8_t> map = userfile::ReadConferenceMap(file, header, n);
    userfile::ApplyConferenceList(list, map, header.highestConference, operation);
    userfile::WriteConferenceMap(file, header, n, map);
  }
}

// The name the new file is written under before it replaces KORVEX.USR.
constexpr const char* NEW_FILE_SUFFIX = ".NEW";

// A door on another node holds the file only for a load or a save.
constexpr int OPEN_ATTEMPTS = 10;

// Opens KORVEX.USR denying other writers for the whole pass, so that no
// door of a multinode board writes a record into the old file while the
// new one is made; a refused open is tried again once a second.
platform::DosFile OpenForPass(const std::string& path) {
  platform::RealClock clock;
  for (int attempt = 1;; ++attempt) {
    try {
      return platform::DosFile::Open(path, platform::Access::ReadWrite,
                                     platform::Sharing::DenyWrite, true);
    } catch (const platform::DosError& e) {
      if (e.number != platform::ERR_SHARING || attempt == OPEN_ATTEMPTS) throw;
    }
    clock.Sleep(1);
  }
}

// The pass is made on a copy, which is written out and then renamed over
// KORVEX.USR: a pass that fails or is cut off leaves the file as it was,
// every record before the pass, and a finished one every record after it.
void PassOnCopy(platform::DosFile& original, const userfile::UserFileHeader& header,
                const std::string& list, userfile::ListOperation operation) {
  const int64_t length = original.Size();
  std::vector<uint8_t> bytes(size_t(length), 0);
  if (int64_t(original.ReadAt(0, bytes.data(), bytes.size())) != length)
    throw platform::DosError(platform::ERR_INPUT_PAST_END, "read " + original.HostName());

  // A KORVEX.USR that is a symbolic link is replaced where it points.
  std::string target = original.HostName();
  if (char* real = ::realpath(target.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  const std::string copyPath = target + NEW_FILE_SUFFIX;
  try {
    // A copy left by an earlier pass goes first, and the new one is made
    // where nothing is: a link left under that name is never written
    // through (the tool may run as root).
    ::unlink(copyPath.c_str());
    platform::DosFile copy = platform::DosFile::CreateNewAtHostPath(
        copyPath, platform::Access::ReadWrite, platform::Sharing::Compatible);
    if (!copy.IsOpen()) throw platform::DosError(platform::ERR_ACCESS, "create " + copyPath);
    // The copy keeps the file's owner (when the tool runs as root) and
    // permissions, so the doors can still write it.
    struct stat st;
    if (fstat(original.Fd(), &st) == 0) {
      if (fchown(copy.Fd(), st.st_uid, st.st_gid) != 0) {
        // Not root: the copy is the running user's, as the file was.
      }
      fchmod(copy.Fd(), st.st_mode & 07777);
    }
    copy.WriteAt(0, bytes.data(), bytes.size());
    RewriteMaps(copy, header, list, operation);
    copy.Sync();
    copy.Close();
    platform::ReplaceFile(copyPath, target);
  } catch (const platform::DosError&) {
    ::unlink(copyPath.c_str());
    throw;
  }
}

}  // namespace

int RunGlobalConference(userfile::ListOperation operation, const std::string& commandTail,
                        std::ostream& out, bool clearScreen, const std::string& directory,
                        std::ostream* errors) {
  const ToolTexts& texts = operation == userfile::LIST_SELECT ? ADD_TEXTS : DELETE_TEXTS;
  if (clearScreen) out << "\x1b[2J\x1b[H";
  Line(out, texts.title);
  Line(out);
  Line(out);

  platform::DosFile file;
  userfile::UserFileHeader header;
  const std::string path =
      (directory.empty() ? std::string() : directory + "/") + std::string(userfile::USER_FILE_NAME);
  std::error_code ignored;
  const bool existed = std::filesystem::exists(path, ignored);
  std::string openError;
  try {
    file = OpenForPass(path);
    header = userfile::ReadUserFileHeader(file);
  } catch (const platform::DosError& error) {
    if (error.number == platform::ERR_SHARING) {
      Line(out, std::string(error.what()) + "  - Program aborting");
      if (errors)
        *errors << (operation == userfile::LIST_SELECT ? "kxadd: " : "kxdel: ") << error.what()
                << "; nothing changed\n";
      return 1;
    }
    header = userfile::UserFileHeader{};
    openError = error.what();
  }
  // The sysop's line names the file the tool looked at: the usual cause is a
  // tool run outside the directory of KORVEX.USR.
  const std::string tool = operation == userfile::LIST_SELECT ? "kxadd: " : "kxdel: ";
  const std::string fullPath = std::filesystem::absolute(path, ignored).lexically_normal().string();
  if (header.recordLength == 0) {
    Line(out, "No Users in KORVEX.USR!  - Program aborting");
    if (errors)
      *errors << tool << "no users in " << fullPath
              << (!openError.empty() ? " (" + openError + ")"
                  : existed          ? ""
                                     : " (it was missing and has been created empty)")
              << "\n";
    return 1;
  }
  try {
    userfile::CheckUserFileHeader(header, file.Size());
  } catch (const platform::DosError& damage) {
    Line(out, std::string(damage.what()) + "  - Program aborting");
    if (errors) *errors << tool << fullPath << ": " << damage.what() << "; nothing changed\n";
    return 1;
  }

  if (commandTail.empty()) {
    Line(out);
    Line(out, texts.usageDescription);
    Line(out);
    Line(out, "   Usage:");
    Line(out, texts.usageSyntax);
    Line(out);
    Line(out);
    return 0;
  }
  Line(out);
  Line(out, texts.beforeList);
  Line(out, "    " + commandTail);
  try {
    PassOnCopy(file, header, commandTail + ",", operation);
  } catch (const platform::DosError& e) {
    // Nothing changed; the sysop is told, and so is a calling script.
    Line(out);
    Line(out, std::string(e.what()) + ": no user changed  - Program aborting");
    return 1;
  }

  Line(out);
  Line(out, "Finished...");
  Line(out);
  return 0;
}

}  // namespace conftools

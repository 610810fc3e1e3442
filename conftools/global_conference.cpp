// KXADD and KXDEL: one pass over KORVEX.USR that applies the conference list
// to every record's ConferenceByteMap.
#include "conftools/global_conference.h"

#include <filesystem>
#include <system_error>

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
// may still need the door's one-step repair).
void RewriteMaps(platform::DosFile& file, const userfile::UserFileHeader& header,
                 const std::string& list, userfile::ListOperation operation) {
  for (int n = 1; n <= header.userCount; ++n) {
    try {
      std::vector<uint8_t> map = userfile::ReadConferenceMap(file, header, n);
      userfile::ApplyConferenceList(list, map, header.highestConference, operation);
      userfile::WriteConferenceMap(file, header, n, map);
    } catch (const platform::DosError&) {
      // A record cut short, or a failed read or write, leaves it as it was.
    }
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
    file = platform::DosFile::Open(path, platform::Access::ReadWrite, platform::Sharing::Compatible,
                                   true);
    header = userfile::ReadUserFileHeader(file);
  } catch (const platform::DosError& error) {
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
  RewriteMaps(file, header, commandTail + ",", operation);

  Line(out);
  Line(out, "Finished...");
  Line(out);
  return 0;
}

}  // namespace conftools

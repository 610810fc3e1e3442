// Bulletins, new files, screens, the marker file, DOOR.ID and CONTROL.DAT.
#include "door/packet/packet_extras.h"

#include <algorithm>
#include <string_view>

#include "door/bbsdata/board_config.h"
#include "door/bbsdata/day_number.h"
#include "door/packet/packet_build.h"
#include "door/session/door.h"
#include "door/session/fatal.h"
#include "platform/bytes.h"
#include "platform/paths.h"
#include "platform/program_options.h"

namespace {

using platform::GetCString;

// A bulletin list has no header: bulletin k is the 30 bytes at (k - 1) * 30, so bulletin 3 starts
// at byte 60.
constexpr int BULLETIN_RECORD = 30;
// Directory list record: path[30] at 0, title[35] at 60, both NUL-terminated.
constexpr int DIR_RECORD = 96;
constexpr int DIR_PATH = 0, DIR_PATH_WIDTH = 30;
constexpr int DIR_TITLE = 60, DIR_TITLE_WIDTH = 35;

// A board's path field: up to its NUL (or the whole width), trailing blanks removed.
std::string FieldPath(const std::string& field) {
  // Without a NUL, find gives npos and substr then takes the whole field.
  return platform::TrimTrailingBlanks(field.substr(0, field.find('\0')));
}

// The last line gets its CR LF too, and an empty vector gives an empty text, so the file written
// from it has no bytes.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Writes a file of the work directory afresh. The directory is the node's
// own and emptied before every build, so the file is made under its name in
// capitals with no search of a directory that may hold hundreds of index
// files; only a left-over file is cut (a new one cut to 0 would cost a
// disk write at its close on ext4).
void WriteWorkFile(const std::string& path, std::string_view bytes) {
  platform::DosFile file = platform::DosFile::CreateInOwnDirectory(path, platform::Access::Write,
                                                                   platform::Sharing::Compatible);
  if (file.Size() != 0) file.Truncate(0);
  file.WriteAt(0, bytes.data(), bytes.size());
}

// The whole of a board file as bytes; empty when it cannot be read.
std::string ReadBoardBytes(Door& door, const std::string& path) {
  // A missing file is answered here, before the retry loop, so that an absent list counts as an
  // empty one and not as a file error.
  if (path.empty() || !platform::FileExists(path)) return "";
  std::string bytes;
  RunWithRetry(door, [&] {
    platform::DosFile f = platform::OpenWithRetry(DataAccessOf(door), path, platform::Access::Read,
                                                  platform::Sharing::DenyNone);
    bytes.resize(size_t(f.Size()));
    // A read that returns fewer bytes than the size promised shortens the buffer, so callers never
    // see padding as records.
    bytes.resize(f.ReadAt(0, bytes.data(), bytes.size()));
  });
  return bytes;
}

// The lines of a board text file; a file error ends the session with the
// operation's own text (`suffix`).
std::vector<std::string> ReadBoardLines(Door& door, const std::string& path,
                                        std::string_view suffix) {
  std::vector<std::string> lines;
  FatalPolicy policy(door, suffix);
  platform::WithRetry(policy, [&] {
    platform::DosFile f = platform::OpenWithRetry(
        DataAccessOf(door, policy), path, platform::Access::Read, platform::Sharing::DenyNone);
    // A negative size is raised to 0 first; converted to size_t it would ask for an enormous
    // string.
    std::string text(size_t(std::max<int64_t>(f.Size(), 0)), '\0');
    text.resize(f.ReadAt(0, text.data(), text.size()));
    // Assigned, not appended: when the block runs again after a failure, no line from the earlier
    // try is kept twice.
    lines = platform::SplitTextLines(text);
  });
  return lines;
}

// Copies the lines through the colour rule; -1 when the source is missing,
// else the number of lines.
int CopyLines(Door& door, const std::string& source, const std::string& destination,
              std::string_view suffix = FATAL_GENERAL) {
  // The -1 keeps a missing source apart from an empty one, which returns 0 and still leaves an
  // empty destination. CopyDisplayFile accepts that 0, while AddBulletins wants at least one line.
  if (source.empty() || !platform::FileExists(source)) return -1;
  std::vector<std::string> lines = ReadBoardLines(door, source, suffix);
  for (std::string& line : lines) TranslateColourCodes(door, line);
  RunWithRetry(
      door, [&] { WriteWorkFile(destination, JoinLines(lines)); }, suffix);
  return int(lines.size());
}

// A name the packet may take for a copied screen: a plain name that does
// not replace a file the packet already holds.
bool UsableScreenName(Door& door, const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The test sees copies made earlier in the same build as well, so if the welcome and goodbye
  // files share a name, the first one copied stays and the second is skipped.
  return !platform::FileExists(door.workDir.full + name);
}

// One listing to scan for new files. When `titled` is set, AddNewFilesList puts a heading with the
// title above its entries; the upload listing has none.
struct FileDirectory {
  std::string listing;
  std::string title;
  bool titled = false;
};

// The listings that FILES names; none for an unknown value.
std::vector<FileDirectory> NewFilesDirectories(Door& door) {
  const std::string& files = door.config.files;
  const CurrentConference& main = door.conference.current;
  std::vector<FileDirectory> dirs;
  if (files.empty() || files == "UPLOAD") {
    dirs.push_back({FieldPath(main.uploadDir), "", false});
  } else if (files == "ALL") {
    std::string list = ReadBoardBytes(door, FieldPath(main.dirList));
    // Only whole records are read: a list of 200 bytes gives those at 0 and 96, and the last 8
    // bytes are ignored.
    for (size_t at = 0; at + DIR_RECORD <= list.size(); at += DIR_RECORD) {
      const auto* r = reinterpret_cast<const uint8_t*>(list.data() + at);
      dirs.push_back({platform::TrimTrailingBlanks(GetCString(r + DIR_PATH, DIR_PATH_WIDTH)),
                      platform::TrimTrailingBlanks(GetCString(r + DIR_TITLE, DIR_TITLE_WIDTH)),
                      true});
    }
  } else if (files[0] == '@') {
    const std::string list = files.substr(1);
    if (!platform::FileExists(list)) return dirs;
    for (const std::string& line : ReadBoardLines(door, list, FATAL_NEWFILES)) {
      // The first blank ends the path and the rest is the title, so "C:\GAMES New games" gives
      // "C:\GAMES" and "New games". A line without a blank is all path with an empty title, and an
      // empty line gives an empty path that AddNewFilesList skips.
      size_t blank = line.find(' ');
      dirs.push_back(
          {line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1), true});
    }
  }
  return dirs;
}

std::string DoorDate(Door& door) {
  std::string d = door.clock->Date();  // MM-DD-YYYY
  // Drops the century: "03-15-2024" becomes "03-15-" plus "24". A shorter date is passed through
  // unchanged.
  return d.size() >= 10 ? d.substr(0, 6) + d.substr(8, 2) : d;
}

}  // namespace

// The colon counts as a separator so that "C:NEWS" gives "NEWS". A path ending in a separator
// gives an empty name, which UsableScreenName refuses.
std::string FileNamePart(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Compares date keys first and looks at the time only when both fall on the same day. Wildcards
// are refused because the search could then match some other file; an empty path or no match
// counts as not newer.
bool IsNewerThanLastCall(Door& door, const std::string& path) {
  if (path.empty() || path.find_first_of("*?") != std::string::npos) return false;
  std::vector<platform::FoundFile> found = platform::FindFiles(path);
  if (found.empty()) return false;
  const std::string fileKey = DateKeyOfShortDate(found[0].date);
  const std::string lastKey = DateKeyOfYymmdd(door.session.lastOnYymmdd);
  if (fileKey != lastKey) return fileKey > lastKey;
  // Strictly later, by the first five characters of the file's time: with a last call at "14:05",
  // a file of "14:05:30" is not new, but one of "14:06:00" is.
  return door.user.settings.lastTime < found[0].time.substr(0, 5);
}

// The door's version is the program's (the build's project version).
std::vector<std::string> DoorIdLines() {
  return {"DOOR = KORVEX",      "VERSION = " + std::string(platform::PROGRAM_VERSION),
          "SYSTEM = PCBoard",   "CONTROLNAME = KORVEX",
          "CONTROLTYPE = ADD",  "CONTROLTYPE = DROP",
          "CONTROLTYPE = RESET"};
}

void WriteMarkerFile(Door& door, PacketBuild& build) {
  const std::string& work = door.workDir.full;
  RunWithRetry(door, [&] {
    // The explicit length is needed because the second byte is NUL; a view built from the literal
    // alone would stop after one byte.
    WriteWorkFile(work + "KORVEX", std::string_view("\x73\x00", 2));
    build.include.Add(work + "KORVEX");
    WriteWorkFile(work + "DOOR.ID", JoinLines(DoorIdLines()));
    build.include.Add(work + "DOOR.ID");
  });
}

bool CopyDisplayFile(Door& door, const std::string& source, const std::string& destination) {
  return CopyLines(door, source, destination) >= 0;
}

// Goes through the list by number, copies each bulletin changed since the last call to
// BLT-0.<number> and returns how many joined the packet. Empty or old records are skipped but keep
// their number, so the names always match the board's numbering.
int AddBulletins(Door& door, PacketBuild& build) {
  Print(door, "\r\n" + door.catalogue.Entry(TXT_LOOKING_FOR_BULLETINS));
  Print(door, "     Found: ;");
  std::string listPath;
  if (!door.config.blts.empty() && door.config.blts[0] == '@') {
    listPath = door.config.blts.substr(1);
  } else {
    // Conference 0 must be loaded before its bulletin list is read, since `current` describes
    // whichever conference was loaded last. A list named with '@' in the configuration needs no
    // load.
    LoadConference(door.conference, door.lastRead, 0, door.errorPolicy);
    listPath = FieldPath(door.conference.current.bulletinList);
  }
  const std::string list = ReadBoardBytes(door, listPath);
  int counted = 0;
  for (size_t k = 1; k * BULLETIN_RECORD <= list.size(); ++k) {
    const auto* r = reinterpret_cast<const uint8_t*>(list.data() + (k - 1) * BULLETIN_RECORD);
    const std::string path = platform::TrimTrailingBlanks(GetCString(r, BULLETIN_RECORD));
    if (path.empty() || !IsNewerThanLastCall(door, path)) continue;
    Print(door, NumberWithBlank(long(k)) + ",;");
    const std::string copy = door.workDir.full + "BLT-0." + std::to_string(k);
    // Colour codes are removed from bulletins, not translated.
    const bool ansi = door.session.ansiGraphics;
    // CopyLines takes no colour argument, so the session flag is switched off for this one copy
    // and put back straight after, as it is shared with the rest of the session.
    door.session.ansiGraphics = false;
    int lines = CopyLines(door, path, copy);
    door.session.ansiGraphics = ansi;
    // Leaves out both a source that has vanished (-1) and one without lines (0).
    if (lines > 0) {
      RunWithRetry(door, [&] { build.include.Add(copy); });
      ++counted;
    }
  }
  if (counted == 0) Print(door, "None.;");
  return counted;
}

// The date starts at index 23, so in MM-DD-YY the first dash falls at index 25. The size test
// keeps that index inside the line.
bool IsListingEntry(const std::string& line) {
  return line.size() >= 26 && line[25] == '-';
}

// An entry line decides for itself and for the lines after it, up to the next entry, so
// description lines follow their file and anything before the first entry is dropped. An entry
// dated on the cutoff day is kept. `entries` is added to, never reset, which lets the caller total
// several listings.
std::vector<std::string> NewListingLines(const std::vector<std::string>& listing,
                                         const std::string& cutoffMmddyy, int& entries) {
  const std::string cutoff = DateKeyOfShortDate(cutoffMmddyy);
  std::vector<std::string> out;
  bool copying = false;
  for (const std::string& line : listing) {
    if (IsListingEntry(line)) {
      std::string date = line.substr(23, 8);
      // An entry line may be as short as 26 characters, leaving 3 for the date; blanks bring it to
      // the full 8 before the key is made.
      date.resize(8, ' ');
      copying = DateKeyOfShortDate(date) >= cutoff;
      if (copying) ++entries;
    }
    if (copying) out.push_back(line);
  }
  return out;
}

int AddNewFilesList(Door& door, PacketBuild& build) {
  Print(door, "\r\n     Searching For New Files.;");
  const std::vector<FileDirectory> dirs = NewFilesDirectories(door);
  std::vector<std::string> out;
  for (int k = TXT_NEWFILES_HEADING_FIRST; k <= TXT_NEWFILES_HEADING_LAST; ++k)
    out.push_back(door.catalogue.Entry(k));
  Print(door, ".;");
  int entries = 0;
  for (const FileDirectory& dir : dirs) {
    Print(door, ".;");
    // Skipped before the heading is written, so an absent listing leaves no title behind, whereas
    // one without new entries still shows its title.
    if (dir.listing.empty() || !platform::FileExists(dir.listing)) continue;
    const std::vector<std::string> listing = ReadBoardLines(door, dir.listing, FATAL_NEWFILES);
    if (dir.titled) {
      out.push_back("");
      out.push_back("Directory Scan of " + dir.title);
    }
    for (std::string& line : NewListingLines(listing, door.user.settings.lastDate, entries)) {
      if (line.find("@X") != std::string::npos) TranslateColourCodes(door, line);
      out.push_back(line);
    }
  }
  const std::string path = door.workDir.full + "NEWFILES.DAT";
  RunWithRetry(
      door,
      [&] {
        WriteWorkFile(path, JoinLines(out));
        // The file is written in either case, but joins the packet only when at least one new
        // entry was found.
        if (entries > 0) build.include.Add(path);
      },
      FATAL_NEWFILES);
  Print(door, ".");
  return entries;
}

void AddScreenFiles(Door& door, PacketBuild& build) {
  userfile::UserSettings& s = door.user.settings;
  const std::pair<int16_t, const std::string*> screens[] = {
      {userfile::OPT_WELCOME, &door.board.welcomeFile},
      {userfile::OPT_GOODBYE, &door.board.goodbyeFile}};
  for (const auto& [option, file] : screens) {
    if (!(s.optionFlags & option)) continue;
    const std::string source = platform::TrimTrailingBlanks(*file);
    const std::string name = FileNamePart(source);
    if (!UsableScreenName(door, name)) continue;
    const std::string copy = door.workDir.full + name;
    if (CopyDisplayFile(door, source, copy)) RunWithRetry(door, [&] { build.include.Add(copy); });
  }
  // This sets the bit in the user's settings themselves, through the reference, so it stays set
  // after this call.
  if (door.config.news == "ON") s.optionFlags |= userfile::OPT_NEWS;
  const std::string news = platform::TrimTrailingBlanks(door.conference.current.newsFile);
  // Unlike the two screens, the news file is added from its own place, with no copy and no colour
  // translation, and only if it is newer than the last call.
  if ((s.optionFlags & userfile::OPT_NEWS) && IsNewerThanLastCall(door, news))
    RunWithRetry(door, [&] { build.include.Add(news); });
}

void WriteControlFile(Door& door) {
  const SessionContext& session = door.session;
  const auto& rec = session.usersRecord;
  // Read once, so that the time near the top and the one in the extended block agree.
  const std::string time = door.clock->Time();
  // The file is read by line position, so an entry with no value still needs its line. The last
  // line here is the conference count less one: 5 conferences give "4".
  std::vector<std::string> lines = {
      door.board.boardName,
      door.config.city,
      door.config.phone,
      door.board.sysopName + ", Sysop",
      "00000," + door.config.bbsid,
      door.clock->Date() + "," + time,
      session.callerName,
      "",
      "0",
      "0",
      std::to_string(door.conference.count - 1),
  };
  // Index 6 is the caller's name, padded with blanks or cut to exactly 25 characters. A line
  // inserted above it would shift this index.
  lines[6].resize(25, ' ');
  for (const ConferenceEntry& entry : door.conference.table) {
    lines.push_back(std::to_string(entry.number));
    lines.push_back(platform::TrimTrailingBlanks(entry.listName));
  }
  // With this option set, three empty lines stand where the screen names would be, and the
  // caller's details that follow them are left out.
  if (door.user.settings.optionFlags & userfile::OPT_NET_STATUS) {
    lines.insert(lines.end(), 3, "");
  } else {
    auto trimmedText = [](const std::string& field) {
      return platform::TrimTrailingBlanks(FieldText(field));
    };
    // Thirty lines in a fixed order, the constant "0" lines included; dropping one would move all
    // that follow. The screen names are listed whether or not those files went into the packet.
    const std::vector<std::string> extended = {
        FileNamePart(platform::TrimTrailingBlanks(door.board.welcomeFile)),
        FileNamePart(platform::TrimTrailingBlanks(door.conference.current.newsFile)),
        FileNamePart(platform::TrimTrailingBlanks(door.board.goodbyeFile)),
        "0",
        std::to_string(rec.pageLength),
        platform::TrimTrailingBlanks(session.callerName),
        platform::TrimTrailingBlanks(session.firstName),
        trimmedText(rec.city),
        trimmedText(rec.dataPhone),
        trimmedText(rec.voicePhone),
        std::to_string(rec.security),
        DayNumberToText(rec.expiryDate),
        DayNumberToText(rec.lastDateOn),
        rec.lastTimeOn,
        std::to_string(rec.timesOn),
        std::to_string(session.currentConference),
        std::to_string(rec.downloadBytes),
        "0",
        "0",
        std::to_string(rec.uploadCount),
        std::to_string(session.timeAllowed),
        std::to_string(session.logonMinute),
        std::to_string(session.timeUsed),
        std::to_string(session.downloadAllowance),
        std::to_string(session.downloadAllowance),
        "0",
        time.substr(0, 5),
        DoorDate(door),
        door.board.boardName,
        "0",
    };
    lines.insert(lines.end(), extended.begin(), extended.end());
  }
  RunWithRetry(door, [&] { WriteWorkFile(door.workDir.full + "CONTROL.DAT", JoinLines(lines)); });
}

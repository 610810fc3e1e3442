// The packet's control file and extra files: the marker file and DOOR.ID,
// bulletins, the new-files list, the board's screens and CONTROL.DAT.
#pragma once

#include <string>
#include <vector>

struct Door;
struct PacketBuild;

// The marker file KORVEX (the bytes 73 00) and DOOR.ID, both listed.
void WriteMarkerFile(Door& door, PacketBuild& build);
// The lines of DOOR.ID, which tells offline readers the door's name and its
// offline commands.
std::vector<std::string> DoorIdLines();
// Copies the bulletins changed since the caller's last call as BLT-0.n;
// returns how many went into the packet.
int AddBulletins(Door& door, PacketBuild& build);
// Writes NEWFILES.DAT from the board's file listings; returns the number of
// new entries (the file is listed only when there is one).
int AddNewFilesList(Door& door, PacketBuild& build);
// The welcome, goodbye and news files, as the caller's options ask.
void AddScreenFiles(Door& door, PacketBuild& build);
// Copies a text file line by line through the colour-code rule; false (and
// nothing written) when the source does not exist.
bool CopyDisplayFile(Door& door, const std::string& source, const std::string& destination);
// Writes CONTROL.DAT in the work directory.
void WriteControlFile(Door& door);
// The file exists and was changed after the caller's last door call (date
// and time of UserSettings, two-digit years through the century window).
bool IsNewerThanLastCall(Door& door, const std::string& path);
// The characters after the last "\", "/" or ":" of a path.
std::string FileNamePart(const std::string& path);

// A file entry of a board file listing: character 26 is "-", the date
// MM-DD-YY in columns 24 to 31. Other lines continue the entry above.
bool IsListingEntry(const std::string& line);
// The new entries of a listing (date not before cutoffMmddyy), each with its
// continuation lines; `entries` counts them.
std::vector<std::string> NewListingLines(const std::vector<std::string>& listing,
                                         const std::string& cutoffMmddyy, int& entries);

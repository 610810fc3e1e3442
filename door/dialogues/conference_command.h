// The conference selection: the caller's readable conferences in pages,
// joining and dropping one, its last-read pointer, which of its messages
// are packed, and the order of the list.
#pragma once

#include <cstdint>
#include <string>

struct Door;

// A table that needs more rows than this is shown in pages.
constexpr int CONF_PAGE_LIMIT = 10;

// Where the list stands: the first entry of the page, and the geometry of
// the page shown last (entriesPerPage is 0 while the table is not paged).
struct ConferencePage {
  int pageStart = 0;
  int columns = 0;
  int rows = 0;
  int entriesPerPage = 0;
  int pageNumber = 0;
  int pageCount = 0;
  bool paged = false;
};

// Command C, and option key C. Returns to the main command loop.
void ConferenceCommand(Door& door);

// Lists one page of the ConferenceTable, entries running down each column;
// a key from the caller or the sysop cuts the list short.
void ShowConferencePage(Door& door, ConferencePage& page);

// Sets the geometry of `page` for a table of `entries` entries.
void ConferencePageGeometry(int entries, ConferencePage& page);

// Asks which messages of conference c are packed (only when YOURSONLY is
// YES). False when the caller's keyboard timed out.
bool AskConferenceMode(Door& door, int16_t c);

// Selects conference c, which must be the CurrentConference, when the
// caller may read it; otherwise shows entry 58 and returns false.
bool SelectConference(Door& door, int16_t c);

// Drops conference c, unless the FORCE list holds it (entry 113
// says so).
void DropConference(Door& door, int16_t c);

// The last-read pointer an answer at a pointer prompt asks for: the number
// itself, counted back from `high` when negative, within 0 and `high`; a
// letter or anything else that reads as 0 (but "0" itself) keeps `current`.
int32_t NewPointerValue(const std::string& answer, int32_t current, int32_t high);

// The conference an answer at the conference prompt names, or -1 when it
// names none the caller can pick (no number, out of range, above
// maxConference).
int ConferenceNumberOf(const Door& door, const std::string& answer);

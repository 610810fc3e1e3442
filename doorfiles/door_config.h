// The door's configuration (KORVEX.CFG) and message catalogue (KORVEX.MSG)
// as records, and the number rules their texts are read by.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorfiles/catalogue_entries.h"

constexpr int CATALOGUE_CAPACITY = 200;

// Entries 1 to 200, the lines of KORVEX.MSG; entry 0 and entries beyond the
// file stay empty.
struct MessageCatalogue {
  std::array<std::string, CATALOGUE_CAPACITY + 1> entries;
  const std::string& Entry(int n) const;
};

// One speed class row: most messages per conference and per packet.
struct SpeedLimits {
  int16_t perConferenceLimit = 0;
  int16_t perPacketLimit = 0;
};

// Rows of the speedLimits table.
enum SpeedClass { SPEED_300 = 0, SPEED_1200 = 1, SPEED_2400 = 2, SPEED_9600 = 3 };

// One field per key of KORVEX.CFG, held in capitals, plus derived flags.
struct DoorConfig {
  bool multinode = false;
  std::string pcb;
  std::string work;
  std::string bbsid;
  std::string phone;
  std::string city;
  std::string zip = "PKZIP -A";
  std::string unzip = "PKUNZIP -O";
  std::string user;
  std::string intro;
  std::string intro2;
  std::string defaultConfs;  // "1,2,7," — numbers each followed by ","
  std::string force;         // ",3,5,9," — begins with ","
  std::string news;
  std::string localQwk;
  std::string localRep;
  bool noWelcome = false;
  bool noGoodbye = false;
  bool yoursOnly = false;
  std::string files;
  std::string blts;
  std::string capitalize;
  std::string colorize;
  int16_t newUser = 202;
  int16_t ulCredit = 0;
  std::string mainMenu;

  bool askQwkDir = true;
  bool askRepDir = true;
  bool bulletinsOff = false;
  bool filesOff = false;
  std::array<SpeedLimits, 4> speedLimits{{{50, 150}, {100, 300}, {200, 500}, {200, 1000}}};
};

// The work directory in its three forms.
struct WorkDirForms {
  std::string full;  // as configured, ending in "\"
  std::string path;  // without the last character and without a drive "X:"
  int drive = 0;     // 1 for A, 2 for B, ...; 0 when no drive is named
};

// Fills the three forms from the configured text (ending in a separator).
WorkDirForms ComputeWorkDirForms(const std::string& full);

// The numeric value of a text as the door reads numbers: leading blanks
// skipped, an optional sign, digits and a fraction; anything else ends the
// number, and a text that is no number reads as 0.
double NumericValue(std::string_view text);
// NumericValue rounded to the nearest integer (halves to even); a value
// outside the signed 16-bit range is DosError 6 (overflow).
int16_t IntegerValue(std::string_view text);

// The text without its leading and trailing blanks.
std::string TrimBlanks(const std::string& text);

// A configuration line the door refuses: the catalogue entry it shows and
// a note for the sysop naming the value.
struct ConfigLineRefused {
  CatalogueEntry entry;
  std::string detail;
};

// Why a line of KORVEX.CFG changes nothing, for the sysop: a line without
// "=", a blank before the "=", or a key the door does not know. Empty when
// the line sets a key, and for a blank line or a note (a line whose first
// non-blank character is ";"), which are meant to change nothing.
std::string IgnoredConfigLine(const std::string& line);

// Applies one line of KORVEX.CFG ("KEY=VALUE", any case) to the record and
// returns true; a line without "=" or with an unknown key changes nothing
// and returns false. A BBSID longer than 8 characters is ConfigLineRefused
// (entry 9); a speed key without "," is DosError 5 and a number outside 16
// bits DosError 6.
bool ApplyConfigLine(DoorConfig& config, const std::string& line);

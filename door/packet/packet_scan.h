// The packet scan: which new messages of a conference's base go into the
// caller's packet, and writing them there. It works on the records it is
// given and reports what the caller is to see through ScanEvents; it never
// prints, logs or reads a key itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boardfiles/board_config.h"
#include "boardfiles/message_base.h"
#include "boardfiles/message_scan.h"
#include "door/packet/message_file.h"
#include "doorfiles/exclusion_file.h"
#include "platform/data_access.h"
#include "userfile/user_settings.h"

// The packet files a scan writes and its counts, kept from one conference
// to the next. Counters are 32-bit: a large board must not wrap them.
struct PacketScan {
  QwkPacketFiles files;
  ScanBuffers scanBuffers;  // one read window for every conference
  IncludeList include;
  bool abort = false;  // the abort key stopped the scan
  int32_t taken = 0;
  int32_t personal = 0;
  int32_t leftOut = 0;  // by the exclusion list
};

// The caller's rules for the messages of one conference.
struct SelectionRules {
  const userfile::UserSettings& settings;
  const ExclusionTable& exclusions;
  const std::string& callerName;  // as PCBOARD.SYS gives it: 25 characters, upper case
  uint8_t mode = 0;               // SelectionMode of the conference
  bool sysopRights = false;       // the caller is a sysop of the conference
  int32_t perConferenceLimit = 0;
  int32_t perPacketLimit = 0;
  bool colourCodes = true;  // "@X" codes are colour codes (removed from the packet)
};

// What the scan of one conference tells its caller, in the order it
// happens.
class ScanEvents {
 public:
  // A file of the base (message file or index) does not exist: the
  // conference is skipped.
  virtual void BaseFileMissing(const std::string& path) = 0;
  // The message file is missing: no numbers to show.
  virtual void NoBase() = 0;
  // The base's highest message and the caller's pointer in it, before any
  // message is read.
  virtual void BaseNumbers(int32_t highMessage, int32_t lastRead) = 0;
  // Asked at a conference's first message and every so many after it;
  // true stops the scan at the message about to be read.
  virtual bool AbortRequested() = 0;
  // Message m has a number the QWK header cannot hold; it is left out.
  virtual void NumberTooLarge(int64_t m, int conference) = 0;

 protected:
  ~ScanEvents() = default;
};

// What the scan of one conference did.
struct ConferenceScanResult {
  int32_t taken = 0;
  int32_t personal = 0;
  // The conference's lastRead moved and was stored in the last-read table
  // (USERS.SYS is to be written).
  bool lastReadStored = false;
};

// The conference's mode, as the scan takes it: modes above 1 only with
// `yoursOnly`, unknown modes as "every message", 0 for a conference not
// selected (or beyond the map).
uint8_t SelectionMode(const std::vector<uint8_t>& conferenceMap, bool yoursOnly, int n);

// Scans `conference` from its lastRead on into the packet, moving its
// lastRead past the messages handled and storing it in `lastRead`; adds
// what it took to the scan's counts. The base is opened and closed again.
ConferenceScanResult ScanConference(CurrentConference& conference, MessageBase& base,
                                    const SelectionRules& rules, PacketScan& scan,
                                    LastReadTable& lastRead, const platform::DataAccess& access,
                                    ScanEvents& events);

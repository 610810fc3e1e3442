// KORVEX.USR: header, the 251-byte UserSettings record, the
// ConferenceByteMap, and the name tree threaded through the records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace userfile {

constexpr int HEADER_LENGTH = 16;
constexpr int FIXED_PART_LENGTH = 251;

// The 16-byte header (int16 each; the rest reserved).
constexpr int UH_RECORD_LENGTH = 0;
constexpr int UH_HIGHEST_CONFERENCE = 2;
constexpr int UH_FIXED_LENGTH = 4;
constexpr int UH_USER_COUNT = 6;

// The fixed part of a record (int16 numbers, blank-padded texts):
//   0 parentRecord   2 afterLink   4 beforeLink   6 ownRecord
//   8 userName[25]   33 protocolLetter   34 lastDate[8]   42 lastTime[5]
//  47 packetsUploaded   49 messagesUploaded   51 packetsDownloaded
//  53 optionFlags   55 optionFlags2   57 uploadCounts[40]
// 137 uploadConferences[40]   217 maxPacketK   219 exclusionCount
// 221 exclusionEntries[10]   241 reserved[10]; the ConferenceByteMap follows.
constexpr int US_PARENT_RECORD = 0;
constexpr int US_AFTER_LINK = 2;
constexpr int US_BEFORE_LINK = 4;
constexpr int US_OWN_RECORD = 6;
constexpr int US_USER_NAME = 8;
constexpr int US_PROTOCOL_LETTER = 33;
constexpr int US_LAST_DATE = 34, US_LAST_DATE_WIDTH = 8;
constexpr int US_LAST_TIME = 42, US_LAST_TIME_WIDTH = 5;
constexpr int US_PACKETS_UPLOADED = 47;
constexpr int US_MESSAGES_UPLOADED = 49;
constexpr int US_PACKETS_DOWNLOADED = 51;
constexpr int US_OPTION_FLAGS = 53;
constexpr int US_OPTION_FLAGS2 = 55;
constexpr int US_UPLOAD_COUNTS = 57;
constexpr int US_UPLOAD_CONFERENCES = 137;
constexpr int US_MAX_PACKET_K = 217;
constexpr int US_EXCLUSION_COUNT = 219;
constexpr int US_EXCLUSION_ENTRIES = 221;
constexpr int US_RESERVED = 241, US_RESERVED_WIDTH = 10;
constexpr int DEFAULT_HIGHEST_CONFERENCE = 39;
constexpr int UPLOAD_SLOTS = 40;
constexpr int EXCLUSION_SLOTS = 10;

// Option bits of optionFlags.
constexpr int16_t OPT_BULLETINS = 1;
constexpr int16_t OPT_NEWS = 2;
constexpr int16_t OPT_NEW_FILES = 4;
constexpr int16_t OPT_OWN_MESSAGES = 8;
constexpr int16_t OPT_QDELUXE = 16;
constexpr int16_t OPT_NET_STATUS = 32;
constexpr int16_t OPT_WELCOME = 64;
constexpr int16_t OPT_GOODBYE = 128;
// Bit of optionFlags2.
constexpr int16_t OPT2_PERSONAL_INDEX = 1;

// Conference modes of a ConferenceByteMap byte (its low three bits).
constexpr uint8_t MODE_EVERY_MESSAGE = 1;
constexpr uint8_t MODE_TO_CALLER = 3;
constexpr uint8_t MODE_TO_CALLER_OR_ALL = 5;

enum ListOperation { LIST_SELECT, LIST_DROP };

struct UserFileHeader {
  int16_t recordLength = 0;
  int16_t highestConference = 0;
  int16_t fixedLength = 0;
  int16_t userCount = 0;
};

struct UserSettings {
  int16_t parentRecord = 0;
  int16_t afterLink = 0;
  int16_t beforeLink = 0;
  int16_t ownRecord = 0;
  std::string userName = std::string(25, ' ');
  char protocolLetter = ' ';
  std::string lastDate = std::string(8, ' ');
  std::string lastTime = std::string(5, ' ');
  int16_t packetsUploaded = 0;
  int16_t messagesUploaded = 0;
  int16_t packetsDownloaded = 0;
  int16_t optionFlags = 0;
  int16_t optionFlags2 = 0;
  std::array<int16_t, UPLOAD_SLOTS> uploadCounts{};
  std::array<int16_t, UPLOAD_SLOTS> uploadConferences{};
  int16_t maxPacketK = 0;
  int16_t exclusionCount = 0;
  std::array<int16_t, EXCLUSION_SLOTS> exclusionEntries{};
  std::string reserved = std::string(10, ' ');
};

// Bytes of a record that the name search reads: links, own number, name.
constexpr int TREE_PART_LENGTH = 33;
constexpr int USER_NAME_LENGTH = 25;

// The fixed part to and from its 251 bytes.
UserSettings DecodeUserSettings(const uint8_t* bytes);
void EncodeUserSettings(const UserSettings& settings, uint8_t* bytes);

// Sets or clears mode bits for every conference number in the list. A
// number n is applied only when n + 1 <= highestConference and n lies
// inside the map; a run of digits at the very end of the list is ignored.
void ApplyConferenceList(const std::string& list, std::vector<uint8_t>& map,
                         int16_t highestConference, ListOperation operation);

// Counts one posted reply for the conference in the upload slots.
void CountUpload(UserSettings& settings, int16_t conference);

}  // namespace userfile

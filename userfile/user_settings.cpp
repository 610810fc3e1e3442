// The 251-byte fixed part of a KORVEX.USR record, the conference list and
// the upload slots.
#include "userfile/user_settings.h"

#include "platform/bytes.h"

namespace userfile {

// The fixed part's layout is the table of US_* offsets in user_settings.h.
UserSettings DecodeUserSettings(const uint8_t* bytes) {
  using platform::GetField;
  using platform::GetS16;
  // No length is passed in, so the caller must supply at least 251 readable bytes.
  UserSettings s;
  s.parentRecord = GetS16(bytes + US_PARENT_RECORD);
  s.afterLink = GetS16(bytes + US_AFTER_LINK);
  s.beforeLink = GetS16(bytes + US_BEFORE_LINK);
  s.ownRecord = GetS16(bytes + US_OWN_RECORD);
  s.userName = GetField(bytes + US_USER_NAME, USER_NAME_LENGTH);
  s.protocolLetter = char(bytes[US_PROTOCOL_LETTER]);
  s.lastDate = GetField(bytes + US_LAST_DATE, US_LAST_DATE_WIDTH);
  s.lastTime = GetField(bytes + US_LAST_TIME, US_LAST_TIME_WIDTH);
  s.packetsUploaded = GetS16(bytes + US_PACKETS_UPLOADED);
  s.messagesUploaded = GetS16(bytes + US_MESSAGES_UPLOADED);
  s.packetsDownloaded = GetS16(bytes + US_PACKETS_DOWNLOADED);
  s.optionFlags = GetS16(bytes + US_OPTION_FLAGS);
  s.optionFlags2 = GetS16(bytes + US_OPTION_FLAGS2);
  // Slot i is split across two parallel tables: for i = 39 the count sits at byte 135 and its
  // conference at byte 215.
  for (size_t i = 0; i < UPLOAD_SLOTS; ++i) {
    s.uploadCounts[i] = GetS16(bytes + US_UPLOAD_COUNTS + 2 * i);
    s.uploadConferences[i] = GetS16(bytes + US_UPLOAD_CONFERENCES + 2 * i);
  }
  s.maxPacketK = GetS16(bytes + US_MAX_PACKET_K);
  // A negative count is read as no entries.
  s.exclusionCount = GetS16(bytes + US_EXCLUSION_COUNT);
  if (s.exclusionCount < 0) s.exclusionCount = 0;
  // All ten entries are read whatever exclusionCount says, so entries beyond the count survive a
  // decode and encode.
  for (size_t i = 0; i < EXCLUSION_SLOTS; ++i)
    s.exclusionEntries[i] = GetS16(bytes + US_EXCLUSION_ENTRIES + 2 * i);
  s.reserved = GetField(bytes + US_RESERVED, US_RESERVED_WIDTH);
  return s;
}

// The fields adjoin from byte 0 through byte 250, so the whole fixed part is overwritten and the
// buffer needs no clearing first. The caller must provide 251 writable bytes.
void EncodeUserSettings(const UserSettings& s, uint8_t* bytes) {
  using platform::PutField;
  using platform::PutS16;
  PutS16(bytes + US_PARENT_RECORD, s.parentRecord);
  PutS16(bytes + US_AFTER_LINK, s.afterLink);
  PutS16(bytes + US_BEFORE_LINK, s.beforeLink);
  PutS16(bytes + US_OWN_RECORD, s.ownRecord);
  PutField(bytes + US_USER_NAME, USER_NAME_LENGTH, s.userName);
  bytes[US_PROTOCOL_LETTER] = uint8_t(s.protocolLetter);
  PutField(bytes + US_LAST_DATE, US_LAST_DATE_WIDTH, s.lastDate);
  PutField(bytes + US_LAST_TIME, US_LAST_TIME_WIDTH, s.lastTime);
  PutS16(bytes + US_PACKETS_UPLOADED, s.packetsUploaded);
  PutS16(bytes + US_MESSAGES_UPLOADED, s.messagesUploaded);
  PutS16(bytes + US_PACKETS_DOWNLOADED, s.packetsDownloaded);
  PutS16(bytes + US_OPTION_FLAGS, s.optionFlags);
  PutS16(bytes + US_OPTION_FLAGS2, s.optionFlags2);
  for (size_t i = 0; i < UPLOAD_SLOTS; ++i) {
    PutS16(bytes + US_UPLOAD_COUNTS + 2 * i, s.uploadCounts[i]);
    PutS16(bytes + US_UPLOAD_CONFERENCES + 2 * i, s.uploadConferences[i]);
  }
  PutS16(bytes + US_MAX_PACKET_K, s.maxPacketK);
  PutS16(bytes + US_EXCLUSION_COUNT, s.exclusionCount);
  for (size_t i = 0; i < EXCLUSION_SLOTS; ++i)
    PutS16(bytes + US_EXCLUSION_ENTRIES + 2 * i, s.exclusionEntries[i]);
  PutField(bytes + US_RESERVED, US_RESERVED_WIDTH, s.reserved);
}

void ApplyConferenceList(const std::string& list, std::vector<uint8_t>& map,
                         int16_t highestConference, ListOperation operation) {
  // Values are capped while digits are collected, so a long run cannot
  // overflow; a capped value is above every conference number.
  constexpr long CAP = 1000000;
  long value = 0;
  bool inRun = false;
  for (char c : list) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > CAP) value = CAP;
      inRun = true;
      continue;
    }
    // Without this test, the second separator in "1, 2," would apply the reset value and change
    // conference 0.
    if (!inRun) continue;
    // With highestConference 39, number 38 passes and 39 does not. The size test is separate
    // because the map may be shorter than highestConference suggests.
    if (value + 1 <= highestConference && value < long(map.size())) {
      if (operation == LIST_SELECT) {
        map[size_t(value)] |= MODE_EVERY_MESSAGE;
      } else {
        // Clears the three mode bits and keeps the upper five, so 0x0D becomes 0x08.
        map[size_t(value)] &= uint8_t(~7);
      }
    }
    // Reset even when the number was rejected; otherwise "12,3," would read its second number as
    // 123.
    value = 0;
    inRun = false;
  }
}

// A conference of -1 marks a free slot, and the search stops at the first one. Used slots must
// therefore sit together at the front, and unused ones must hold -1, not 0, which counts as
// conference 0. When all 40 slots are taken by other conferences, nothing changes.
void CountUpload(UserSettings& settings, int16_t conference) {
  for (size_t i = 0; i < UPLOAD_SLOTS; ++i) {
    if (settings.uploadConferences[i] == conference) {
      ++settings.uploadCounts[i];
      return;
    }
    if (settings.uploadConferences[i] == -1) {
      settings.uploadConferences[i] = conference;
      // Assigned, not incremented, so a count left over in a free slot has no effect.
      settings.uploadCounts[i] = 1;
      return;
    }
  }
}

}  // namespace userfile

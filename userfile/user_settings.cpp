// The 251-byte fixed part of a KORVEX.USR record, the conference list and
// the upload slots.
#include "userfile/user_settings.h"

#include "platform/bytes.h"

namespace userfile {

// Fixed part of a record (251 bytes):
//   0 int16 parentRecord      2 int16 afterLink        4 int16 beforeLink
//   6 int16 ownRecord         8 char[25] userName     33 char protocolLetter
//  34 char[8] lastDate       42 char[5] lastTime      47 int16 packetsUploaded
//  49 int16 messagesUploaded 51 int16 packetsDownloaded
//  53 int16 optionFlags      55 int16 optionFlags2
//  57 int16[40] uploadCounts 137 int16[40] uploadConferences
// 217 int16 maxPacketK      219 int16 exclusionCount
// 221 int16[10] exclusionEntries                       241 char[10] reserved
UserSettings DecodeUserSettings(const uint8_t* bytes) {
  using platform::GetField;
  using platform::GetS16;
  UserSettings s;
  s.parentRecord = GetS16(bytes + 0);
  s.afterLink = GetS16(bytes + 2);
  s.beforeLink = GetS16(bytes + 4);
  s.ownRecord = GetS16(bytes + 6);
  s.userName = GetField(bytes + 8, USER_NAME_LENGTH);
  s.protocolLetter = char(bytes[33]);
  s.lastDate = GetField(bytes + 34, 8);
  s.lastTime = GetField(bytes + 42, 5);
  s.packetsUploaded = GetS16(bytes + 47);
  s.messagesUploaded = GetS16(bytes + 49);
  s.packetsDownloaded = GetS16(bytes + 51);
  s.optionFlags = GetS16(bytes + 53);
  s.optionFlags2 = GetS16(bytes + 55);
  for (size_t i = 0; i < UPLOAD_SLOTS; ++i) {
    s.uploadCounts[i] = GetS16(bytes + 57 + 2 * i);
    s.uploadConferences[i] = GetS16(bytes + 137 + 2 * i);
  }
  s.maxPacketK = GetS16(bytes + 217);
  // A negative count is read as no entries.
  s.exclusionCount = GetS16(bytes + 219);
  if (s.exclusionCount < 0) s.exclusionCount = 0;
  for (size_t i = 0; i < EXCLUSION_SLOTS; ++i) s.exclusionEntries[i] = GetS16(bytes + 221 + 2 * i);
  s.reserved = GetField(bytes + 241, 10);
  return s;
}

void EncodeUserSettings(const UserSettings& s, uint8_t* bytes) {
  using platform::PutField;
  using platform::PutS16;
  PutS16(bytes + 0, s.parentRecord);
  PutS16(bytes + 2, s.afterLink);
  PutS16(bytes + 4, s.beforeLink);
  PutS16(bytes + 6, s.ownRecord);
  PutField(bytes + 8, USER_NAME_LENGTH, s.userName);
  bytes[33] = uint8_t(s.protocolLetter);
  PutField(bytes + 34, 8, s.lastDate);
  PutField(bytes + 42, 5, s.lastTime);
  PutS16(bytes + 47, s.packetsUploaded);
  PutS16(bytes + 49, s.messagesUploaded);
  PutS16(bytes + 51, s.packetsDownloaded);
  PutS16(bytes + 53, s.optionFlags);
  PutS16(bytes + 55, s.optionFlags2);
  for (size_t i = 0; i < UPLOAD_SLOTS; ++i) {
    PutS16(bytes + 57 + 2 * i, s.uploadCounts[i]);
    PutS16(bytes + 137 + 2 * i, s.uploadConferences[i]);
  }
  PutS16(bytes + 217, s.maxPacketK);
  PutS16(bytes + 219, s.exclusionCount);
  for (size_t i = 0; i < EXCLUSION_SLOTS; ++i) PutS16(bytes + 221 + 2 * i, s.exclusionEntries[i]);
  PutField(bytes + 241, 10, s.reserved);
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
    if (!inRun) continue;
    if (value + 1 <= highestConference && value < long(map.size())) {
      if (operation == LIST_SELECT) {
        map[size_t(value)] |= MODE_EVERY_MESSAGE;
      } else {
        map[size_t(value)] &= uint8_t(~7);
      }
    }
    value = 0;
    inRun = false;
  }
}

void CountUpload(UserSettings& settings, int16_t conference) {
  for (size_t i = 0; i < UPLOAD_SLOTS; ++i) {
    if (settings.uploadConferences[i] == conference) {
      ++settings.uploadCounts[i];
      return;
    }
    if (settings.uploadConferences[i] == -1) {
      settings.uploadConferences[i] = conference;
      settings.uploadCounts[i] = 1;
      return;
    }
  }
}

}  // namespace userfile

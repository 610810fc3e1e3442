// Placeholder bodies; replaced by the real operations.
#include "userfile/user_settings.h"

namespace userfile {
UserSettings DecodeUserSettings(const uint8_t*) { return {}; }
void EncodeUserSettings(const UserSettings&, uint8_t*) {}
void ApplyConferenceList(const std::string&, std::vector<uint8_t>&, int16_t, ListOperation) {}
void CountUpload(UserSettings&, int16_t) {}
}  // namespace userfile

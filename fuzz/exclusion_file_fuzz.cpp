// Fuzz target: a damaged KORVEX.BAN and a caller's exclusion slots (the
// fixed part of a KORVEX.USR record) as the door loads the caller's
// entries, tests messages against them and writes a new entry into the
// free slot the record names. A new entry lands on a whole record of its
// own and leaves every other byte of the file as it was.
#include <cstdint>
#include <string>

#include "door/bbsdata/message_base.h"
#include "door/packet/exclusions.h"
#include "door/settings/exclusion_file.h"
#include "fuzz/fuzz_support.h"
#include "testsupport/fake_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = fuzz::SplitInput(data, size, 2);
  std::array<uint8_t, userfile::FIXED_PART_LENGTH> fixed{};
  std::copy_n(parts[0].begin(), std::min(parts[0].size(), fixed.size()), fixed.begin());
  userfile::UserSettings settings = userfile::DecodeUserSettings(fixed.data());
  const std::string path = fuzz::PutFile(BAN_FILE_NAME, parts[1]);
  testsupport::FakeClock clock;
  platform::NoRetry policy;
  const platform::DataAccess shared{true, clock, policy};
  try {
    ExclusionTable table = LoadExclusions(path, settings, shared);
    const int count = ExclusionCount(settings);
    fuzz::Check(count >= 0 && count <= userfile::EXCLUSION_SLOTS);
    for (int i = 0; i < userfile::EXCLUSION_SLOTS; ++i) {
      const ExclusionEntry& entry = table[size_t(i)];
      fuzz::Check(entry.text.empty() || entry.text.size() == size_t(BAN_TEXT_WIDTH));
      if (i >= count) fuzz::Check(entry.text.empty() && entry.recordNumber == 0);
    }
    // A message whose names are the first entry's text is excluded; one
    // whose fields match no entry is not.
    MessageHeader header;
    SetText(header.fromName, std::string(MH_NAME_WIDTH, '~'));
    SetText(header.toName, std::string(MH_NAME_WIDTH, '~'));
    SetText(header.subject, std::string(MH_NAME_WIDTH, '~'));
    fuzz::Check(!IsExcluded(table, count, header) ||
                std::any_of(table.begin(), table.begin() + count, [](const ExclusionEntry& e) {
                  return e.text == std::string(BAN_TEXT_WIDTH, '~');
                }));
    if (count > 0 && !table[0].text.empty()) {
      SetText(header.subject, table[0].text);
      fuzz::Check(IsExcluded(table, count, header));
    }

    if (count < userfile::EXCLUSION_SLOTS) {
      const int16_t mark = settings.exclusionEntries[size_t(count)];
      platform::DosFile file = OpenExclusionFile(path, shared);
      const std::string text = "EXCLUDED NAME";
      const int16_t r = WriteNewExclusion(file, mark < 0 ? mark : int16_t(-1), text, shared, 0);
      file.Close();
      fuzz::Check(r >= 2);
      const std::string after = fuzz::ReadWhole(path);
      const size_t at = size_t(r - 1) * BAN_RECORD;
      fuzz::Check(after.size() >= at + BAN_RECORD);
      ExclusionEntry written =
          DecodeExclusionRecord(reinterpret_cast<const uint8_t*>(after.data()) + at);
      fuzz::Check(written.recordNumber == r && written.text.substr(0, text.size()) == text);
      const std::string before(parts[1]);
      fuzz::Check(after.compare(0, std::min(at, before.size()), before, 0,
                                std::min(at, before.size())) == 0);
      if (before.size() > at + BAN_RECORD)
        fuzz::Check(after.substr(at + BAN_RECORD) == before.substr(at + BAN_RECORD));
    }
  } catch (const platform::DosError&) {
    // A full file, or a file error for the fatal-error path.
  }
  return 0;
}

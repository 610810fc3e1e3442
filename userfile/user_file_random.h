// Damaged KORVEX.USR files for the robustness tests, seeded at random:
// headers sound, repairable or wrong, user counts within and beyond the
// file, tree links anywhere (backwards, beyond the count, cycles), names
// that collide, files cut short. Plus the check every test makes: which
// bytes a pass may have changed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "userfile/user_file_fixture.h"

namespace userfile_fixture {

inline int Between(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// One element of `items` at random.
template <class T>
const T& Pick(std::mt19937& rng, const std::vector<T>& items) {
  return items[size_t(Between(rng, 0, int(items.size()) - 1))];
}

// The names the random files and the searches use, so that searches hit.
inline const std::vector<std::string>& RandomNames() {
  static const std::vector<std::string> names = {"",      "A",    "ALAN",      "BOB",
                                                 "MIKE",  "ZED",  "TOM JONES", std::string(25, 'Z'),
                                                 "ALAN ", "\xff", "a",         "BOB\x01"};
  return names;
}

inline Bytes RandomUserFile(std::mt19937& rng) {
  int kind = Between(rng, 0, 9);
  int highest = kind == 0 ? Between(rng, -3, 600) : 39;
  int recordLength = 251 + highest + 1;
  if (kind == 1) recordLength -= 1;  // needs the one-step repair
  if (kind == 2) recordLength = Between(rng, -32768, 32767);
  int fixed = kind == 3 ? Between(rng, 0, 300) : 251;
  int records = Between(rng, 0, 8);
  int userCount = records;
  int countKind = Between(rng, 0, 5);
  if (countKind == 0) userCount = records + Between(rng, 1, 3);
  if (countKind == 1) userCount = Between(rng, -32768, 32767);
  if (countKind == 2) userCount = Between(rng, 0, records);
  Bytes file = Header(recordLength, highest, fixed, userCount);
  if (kind == 4) file = Bytes(size_t(Between(rng, 0, 16)), 0);  // empty or zero header
  int length = recordLength > 251 && recordLength < 2000 ? recordLength : 291;
  for (int n = 1; n <= records && kind != 4; ++n) {
    auto link = [&] {
      int k = Between(rng, 0, 6);
      if (k < 2) return 0;
      if (k == 2) return Between(rng, -2, n);          // backwards or to itself
      if (k == 3) return Between(rng, -32768, 32767);  // anywhere
      return Between(rng, n + 1, records + 2);         // onwards, perhaps beyond
    };
    const std::string& name = Pick(rng, RandomNames());
    Bytes record = Record(Between(rng, 0, n), link(), link(), name, length);
    for (size_t i = 251; i < record.size(); ++i) record[i] = uint8_t(Between(rng, 0, 7));
    file.insert(file.end(), record.begin(), record.end());
  }
  if (Between(rng, 0, 4) == 0) file.resize(size_t(Between(rng, 0, int(file.size()))));
  return file;
}

// The bytes a pass over `before` may have changed are those of the header
// and of its records 1 to userCount (as `before`'s header gives them, when
// that header holds records); every byte beyond them must be as it was.
// An empty header counts as one over no records of 291 bytes.
inline ::testing::AssertionResult OnlyRecordsChanged(const Bytes& before, const Bytes& after,
                                                     int extraRecords = 0) {
  int recordLength = before.size() >= 2 ? Get16(before, 0) : 0;
  int userCount = before.size() >= 8 ? Get16(before, 6) : 0;
  if (recordLength <= 0) {
    // An empty header is started afresh with 291-byte records.
    recordLength = 291;
    userCount = 0;
  }
  size_t end = 16 + size_t(std::max(userCount, 0) + extraRecords) * size_t(recordLength);
  for (size_t i = end; i < before.size(); ++i) {
    if (i >= after.size() || after[i] != before[i])
      return ::testing::AssertionFailure() << "byte " << i << " beyond the records changed";
  }
  if (after.size() > std::max(end, before.size()))
    return ::testing::AssertionFailure()
           << "file grew to " << after.size() << " bytes beyond its records' end " << end;
  return ::testing::AssertionSuccess();
}

}  // namespace userfile_fixture

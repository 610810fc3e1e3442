// A small disk for tests of a full disk: a tmpfs of a given size mounted on
// a fresh directory for one test, and a filler file that leaves a chosen
// number of bytes free. Mounting needs the right to mount (root in CI);
// where it is refused, `mounted` is false and `why` says what happened.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

class SmallDisk {
 public:
  explicit SmallDisk(uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

  uint64_t FreeBytes() const;
  // Grows or shrinks the filler until `bytes` (whole pages) are free;
  // false when the disk holds too much for that.
  bool LeaveFree(uint64_t bytes);
  // Removes the filler: the disk has its room again.
  void RemoveFiller();

 private:
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace testsupport

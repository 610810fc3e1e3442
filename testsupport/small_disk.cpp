/*
 * Gives a test a tmpfs of fixed size and fills it to order. The constructor makes a directory,
 * enters a private mount namespace and mounts there; a step that fails records its reason and ends
 * the set-up. Filling works through a single file, whose new size comes from the free space and
 * its own present size.
 */
#include "testsupport/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace testsupport {

namespace {

constexpr const char* FILLER = "/.filler";

// The test process's mounts in a namespace of its own (its doors share it):
// whatever ends the process, no small disk outlives it.
bool PrivateMounts() {
  // The static makes this run once per process. A new namespace can inherit shared propagation, so
  // without MS_PRIVATE the mounts could spread back outside.
  static const bool done =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return done;
}

}  // namespace

SmallDisk::SmallDisk(uint64_t bytes) {
  char templ[] = "/tmp/kxdisk.XXXXXX";
  if (!mkdtemp(templ)) {
    why_ = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  path_ = templ;
  if (!PrivateMounts()) {
    why_ = "cannot mount a tmpfs here (no mount namespace of its own: " +
           std::string(std::strerror(errno)) + ")";
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = "cannot mount a tmpfs here (" + std::string(std::strerror(errno)) + ")";
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  // Detaching works even while files are open, and must come before rmdir, which refuses a mount
  // point.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  if (!path_.empty()) rmdir(path_.c_str());
}

uint64_t SmallDisk::FreeBytes() const {
  struct statvfs st {};
  if (statvfs(path_.c_str(), &st) != 0) return 0;
  return uint64_t(st.f_bavail) * st.f_frsize;
}

bool SmallDisk::LeaveFree(uint64_t bytes) {
  const std::string filler = path_ + FILLER;
  std::error_code ec;
  const uint64_t had = std::filesystem::exists(filler, ec) ? std::filesystem::file_size(filler) : 0;
  const uint64_t free = FreeBytes();
  if (free + had < bytes) return false;
  // With 100 KiB free, a filler of 20 and 30 wanted, the new filler is 90 KiB.
  const uint64_t size = free + had - bytes;
  int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return false;
  // posix_fallocate takes real pages where a longer ftruncate would leave a hole; it rejects
  // length 0.
  bool ok = ftruncate(fd, 0) == 0 && (size == 0 || posix_fallocate(fd, 0, off_t(size)) == 0);
  close(fd);
  return ok;
}

void SmallDisk::RemoveFiller() {
  unlink((path_ + FILLER).c_str());
}

}  // namespace testsupport

// errno values to the DOS-era run-time error numbers.
#include "platform/errors.h"

#include <cerrno>
#include <cstring>

namespace platform {

int DosErrorFromErrno(int err) {
  switch (err) {
    // An errno cannot tell a missing file from a missing directory; OpenErrorNumber, ChangeDir and
    // MakeDir pick 76 themselves.
    case ENOENT:
      return ERR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
      return ERR_PATH_NOT_FOUND;
    // fcntl may also report a lock conflict as EACCES; the lock code checks for that first and
    // throws ERR_SHARING itself.
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
      return ERR_ACCESS;
    case EAGAIN:
    case ETXTBSY:
      return ERR_SHARING;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERR_DISK_FULL;
    case ENAMETOOLONG:
      return ERR_BAD_FILE_NAME;
    case EINVAL:
    case EBADF:
      return ERR_ILLEGAL_FUNCTION;
    case EOVERFLOW:
      return ERR_OVERFLOW;
    case EIO:
    case ENXIO:
    case ENODEV:
    case EPIPE:
      return ERR_DEVICE_IO;
    default:
      return ERR_ACCESS;
  }
}

void ThrowErrno(const std::string& context) {
  // Copied before the message is built, as string allocation may change errno.
  int err = errno;
  throw DosError(DosErrorFromErrno(err), context + ": " + std::strerror(err));
}

}  // namespace platform

// Opening a board file under an error policy.
#include "platform/error_policy.h"

namespace platform {

namespace {

// Only a successful open or a throw ends this loop, so the policy alone limits the attempts.
DosFile OpenShared(ErrorPolicy& policy, std::string_view path, Access access, Sharing sharing,
                   bool create) {
  for (int attempt = 1;; ++attempt) {
    try {
      return DosFile::Open(path, access, sharing, create);
    } catch (const DosError& error) {
      if (error.number == ERR_FILE_NOT_FOUND || error.number == ERR_PATH_NOT_FOUND ||
          error.number == ERR_BAD_FILE_NAME)
        throw;
      // Called inside the handler so the policy's bare `throw` works; `attempt` starts at 1, while
      // WithRetry counts from 0.
      policy.OpenRefused(error, attempt);
    }
  }
}

}  // namespace

DosFile OpenWithRetry(ErrorPolicy& policy, std::string_view path, Access access, Sharing sharing,
                      bool shared, bool create) {
  if (shared) return OpenShared(policy, path, access, sharing, create);
  // `sharing` is ignored here: Compatible takes no sentinel lock, so another holder's DenyWrite
  // does not refuse this open.
  return DosFile::Open(path, access, Sharing::Compatible, create);
}

}  // namespace platform

/*
 * Forks all children before waiting for the first, so their bodies overlap, then collects them in
 * node order; children leave through _exit, so the parent's exit handlers and buffered output are
 * not run twice.
 */
#include "testsupport/nodes.h"

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

std::vector<int> RunOnNodes(int nodes, const std::function<int(int node)>& body) {
  std::vector<pid_t> children;
  for (int node = 0; node < nodes; ++node) {
    pid_t pid = fork();
    if (pid == 0) {
      int code = 1;
      try {
        code = body(node);
      } catch (...) {
        code = 1;
      }
      _exit(code);
    }
    children.push_back(pid);
  }
  std::vector<int> statuses;
  for (pid_t pid : children) {
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) status = -1;
    statuses.push_back(status);
  }
  return statuses;
}

}  // namespace testsupport

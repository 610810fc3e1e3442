// Several nodes at once, as forked processes, for the tests of locks between nodes.
#pragma once

#include <functional>
#include <vector>

namespace testsupport {

// Runs body(node) for each node 0..nodes-1 in its own forked process, all at
// once, and waits for them. A child exits with what its body returns, or 1 when
// the body throws. Returns each child's wait status; -1 where fork or wait failed.
std::vector<int> RunOnNodes(int nodes, const std::function<int(int node)>& body);

}  // namespace testsupport

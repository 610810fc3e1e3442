// The node set-up that the benchmark of several nodes uses: its multinode
// configuration must really turn the locks on, or the nodes would post
// without them.
#include <gtest/gtest.h>

#include "door/replies/node_board_test_util.h"

namespace {

using namespace replytest;

TEST(NodeBoard, MultinodeConfigurationTurnsTheLocksOnWithTheNodesOwnDirectoryAndLog) {
  NodeBoard b;
  b.Start();
  for (bool multinode : {true, false}) {
    b.StartNode(3, multinode);
    EXPECT_EQ(b.door().config.multinode, multinode);
    // A node of several logs to its own caller log, as its own PCBOARD.SYS
    // would name it.
    EXPECT_EQ(b.door().board.callerLogPath.back(), multinode ? '3' : 'R')
        << b.door().board.callerLogPath;
    EXPECT_NE(b.door().workDir.full.find("WORK3"), std::string::npos) << b.door().workDir.full;
  }
}

}  // namespace

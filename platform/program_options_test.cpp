// The DOS-style command line every program reads.
#include "platform/program_options.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramOptions, CommandTailIsTrimmedAndUpperCased) {
  char prog[] = "kxadd", a[] = "\t 1,sales", b[] = "2";
  char* argv[] = {prog, a, b};
  EXPECT_EQ(platform::CommandTail(3, argv), "1,SALES 2");
  EXPECT_EQ(platform::CommandTail(1, argv), "");
}

// A program's own option leaves the rest of the line as the user typed it.
TEST(ProgramOptions, TakeProgramOptionRemovesEveryCopyAndKeepsTheRest) {
  char prog[] = "korvex", a[] = "--check", b[] = "NODE2.CFG", c[] = "--check";
  char* argv[] = {prog, a, b, c, nullptr};
  int argc = 4;
  EXPECT_TRUE(platform::TakeProgramOption(argc, argv, "--check"));
  ASSERT_EQ(argc, 2);
  EXPECT_STREQ(argv[1], "NODE2.CFG");
  EXPECT_EQ(argv[2], nullptr);
  EXPECT_FALSE(platform::TakeProgramOption(argc, argv, "--check"));
  EXPECT_EQ(argc, 2);
}

}  // namespace

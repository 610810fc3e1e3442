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

}  // namespace

// The retry helpers: what reaches a policy, and what it is told.
#include "platform/error_policy.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/test_temp_dir.h"

namespace platform {
namespace {

struct Damaged : DosError {
  using DosError::DosError;
};

// Retries error 70 twice, then gives up; notes every call.
struct TwoRetries : ErrorPolicy {
  std::vector<int> retriesSeen, attemptsSeen;
  void StatementFailed(const DosError& error, int retries) override {
    retriesSeen.push_back(retries);
    if (error.number != ERR_SHARING || retries >= 2) throw;
  }
  void OpenRefused(const DosError&, int attempt) override {
    attemptsSeen.push_back(attempt);
    if (attempt >= 2) throw;
  }
};

TEST(ErrorPolicyTest, StatementsAreRetriedAsThePolicySays) {
  TwoRetries policy;
  int runs = 0;
  EXPECT_EQ(WithRetry(policy,
                      [&] {
                        if (++runs < 3) throw DosError(ERR_SHARING, "held");
                        return 7;
                      }),
            7);
  EXPECT_EQ(policy.retriesSeen, (std::vector<int>{0, 1}));

  // A policy that gives up passes the error on as it was thrown.
  NoRetry none;
  EXPECT_THROW(WithRetry(none, [] { throw Damaged(ERR_INPUT_PAST_END, "short"); }), Damaged);
}

TEST(ErrorPolicyTest, SharedOpensAskThePolicyMissingFilesDoNot) {
  testing::TempDir dir;
  TwoRetries policy;
  try {
    OpenWithRetry(policy, dir / "NONE", Access::Read, Sharing::DenyNone, true);
    ADD_FAILURE() << "opened";
  } catch (const DosError& error) {
    EXPECT_EQ(error.number, ERR_FILE_NOT_FOUND);
  }
  EXPECT_TRUE(policy.attemptsSeen.empty());

  testing::WriteFile(dir / "HELD", "x");
  DosFile other = DosFile::Open(dir / "HELD", Access::ReadWrite, Sharing::DenyWrite);
  EXPECT_THROW(OpenWithRetry(policy, dir / "HELD", Access::ReadWrite, Sharing::DenyNone, true),
               DosError);
  EXPECT_EQ(policy.attemptsSeen, (std::vector<int>{1, 2}));
  // Not shared: a plain open, no sharing lock to be refused.
  EXPECT_NO_THROW(OpenWithRetry(policy, dir / "HELD", Access::ReadWrite, Sharing::DenyNone, false));
}

}  // namespace
}  // namespace platform

/*
 * Checks the user-agent text, which has to be formed by InitUserAgent before it is read.
 */
#include "app/config/config.h"

#include <gtest/gtest.h>

#include "app/testing/user_agent.h"

namespace velmo::config {
namespace {

TEST(ConfigTest, UserAgentNamesThisPlatformAndVersion) {
  InitUserAgent();
  EXPECT_EQ(UserAgent(), velmo::testing::kUserAgent);
}

}  // namespace
}  // namespace velmo::config

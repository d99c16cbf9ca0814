/*
 * Checks that a Linux host is reported as NT 5.0, with a service pack text that begins with "Linux
 * ".
 */
#include "platform/OsVersion.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(OsVersionTest, ReportsTheNtPlatformAtVersion5) {
  OsVersion v = GetOsVersion();
  EXPECT_EQ(v.platform_id, kPlatformNt);
  EXPECT_EQ(v.major, 5u);
  EXPECT_EQ(v.minor, 0u);
  EXPECT_EQ(v.service_pack.rfind("Linux ", 0), 0u) << v.service_pack;
  EXPECT_GT(v.build, 0u);
}

}  // namespace
}  // namespace platform

#include <climits>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/types.h>

// Every target builds with 64-bit file offsets and times, so the 2 GiB file
// limits and dates past 2038 hold on 32-bit ARM too.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "build with _TIME_BITS=64");

TEST(Platform, LargeOffsetsAndTimes)
{
  time_t late = static_cast<time_t>(INT_MAX) + 3600;  // an hour past January 2038
  struct tm t;
  ASSERT_NE(gmtime_r(&late, &t), nullptr);
  EXPECT_EQ(t.tm_year + 1900, 2038);
}

// Nib's own local time against the C library's, in zones with and without summer time, with
// offsets of half and quarter hours, and for TZ rules that name no file: the same fields for
// every moment, the same moment for every DOS date and time (also for fields that carry
// over and for the hour that comes twice when the clocks go back).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "sfx/small_local_time.h"

namespace {

class SmallLocalTimeTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* saved = getenv("TZ");
    had_tz_ = saved != nullptr;
    if (saved) saved_tz_ = saved;
    std::string zone = GetParam();
    struct stat st;
    if (zone.find('/') != std::string::npos &&
        stat(("/usr/share/zoneinfo/" + zone).c_str(), &st) != 0)
      GTEST_SKIP() << "no zone file for " << zone;
    setenv("TZ", GetParam(), 1);
    tzset();
    sfx::SmallForgetZone();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    sfx::SmallForgetZone();
  }

 private:
  bool had_tz_ = false;
  std::string saved_tz_;
};

// 1980 to 2107 (the last DOS year: after 2037 from the zone's rule), in steps that land on
// every hour of the day and every day of the week.
TEST_P(SmallLocalTimeTest, FieldsAndMomentsAreTheLibrarys) {
  int mismatches = 0;
  for (long t = 315532800; t < 4354819200L && mismatches < 5; t += 7 * 86400 + 3607) {
    time_t library_t = t;
    tm library;
    localtime_r(&library_t, &library);
    sfx::SmallTm small;
    sfx::SmallLocalTime(t, &small);
    EXPECT_EQ((std::vector<int>{small.year, small.mon, small.mday, small.hour, small.min, small.sec}),
              (std::vector<int>{library.tm_year, library.tm_mon, library.tm_mday, library.tm_hour,
                                library.tm_min, library.tm_sec}))
        << "at " << t << " in " << GetParam();

    // A DOS time has even seconds; the library takes the earlier of two equal local times.
    tm asked = library;
    asked.tm_sec &= ~1;
    asked.tm_isdst = -1;
    sfx::SmallTm fields = {asked.tm_sec, asked.tm_min, asked.tm_hour, asked.tm_mday,
                           asked.tm_mon, asked.tm_year};
    long expected = long(mktime(&asked));
    long got = sfx::SmallMakeTime(fields);
    EXPECT_EQ(got, expected) << "local time of " << t << " in " << GetParam();
    if (got != expected || small.hour != library.tm_hour) ++mismatches;
  }
}

// What a damaged DOS date gives: month 0, day 0, hour 31, minute 63, second 62.
TEST_P(SmallLocalTimeTest, FieldsOutOfRangeCarryOver) {
  const int cases[][6] = {{62, 63, 31, 0, -1, 80}, {0, 0, 0, 31, 1, 100}, {58, 59, 23, 31, 11, 207}};
  for (const auto& c : cases) {
    tm asked = {};
    asked.tm_sec = c[0];
    asked.tm_min = c[1];
    asked.tm_hour = c[2];
    asked.tm_mday = c[3];
    asked.tm_mon = c[4];
    asked.tm_year = c[5];
    asked.tm_isdst = -1;
    sfx::SmallTm fields = {c[0], c[1], c[2], c[3], c[4], c[5]};
    EXPECT_EQ(sfx::SmallMakeTime(fields), long(mktime(&asked))) << c[5];
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, SmallLocalTimeTest,
                         ::testing::Values("UTC", "America/New_York", "Europe/Berlin",
                                           "Australia/Lord_Howe", "Asia/Kolkata",
                                           "Asia/Kathmandu", "America/St_Johns",
                                           "America/Santiago", "Europe/Dublin", "EST5",
                                           "<+0530>-5:30", "EST5EDT,M3.2.0,M11.1.0",
                                           "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
                                           "AAA-10BBB,J60/2,J300/3", "CCC3DDD2,0,200"));

}  // namespace

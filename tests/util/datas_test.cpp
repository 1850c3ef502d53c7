// SPDX-License-Identifier: Apache-2.0
// Date conversions between YYYYMMDD, DD/MM/YYYY and date values.
#include <gtest/gtest.h>

#include "support/temp_root.h"
#include "util/tsdatas.h"

namespace travix {
namespace {

// Checks conversions between compact text, slashed text and numeric date values, in which the
// whole part counts days and the fraction is the time of day. Expected values come from literals
// or from the Date helper, which also fails the test when a date is refused. The last two tests
// first put a temporary root's platform in place.
const TSDatas d;

TDateTime Date(int y, int m, int day) {
  TDateTime v = 0;
  EXPECT_TRUE(TSDatas::EncodeDate(y, m, day, v));
  return v;
}

TEST(TSDatas, DateValuesCountDaysFrom30December1899) {
  EXPECT_EQ(Date(1899, 12, 30), 0);
  EXPECT_EQ(Date(1900, 1, 1), 2);
  EXPECT_EQ(Date(2026, 12, 14), 46370);
  EXPECT_EQ(Date(1, 1, 1), -693593);
  EXPECT_EQ(Date(9999, 12, 31), 2958465);
}

TEST(TSDatas, YmdToDateOnlyForExistingDates) {
  // 2024 is a leap year, so 20240229 is accepted and 20250229 gives 0. Wrong lengths, year 0 and
  // month 13 give 0 as well.
  const struct {
    const char* ymd;
    TDateTime expected;
  } cases[] = {
      {"20240229", Date(2024, 2, 29)}, {"20250229", 0}, {"", 0},          {"20261131", 0},
      {"20261214", 46370},             {"2026121", 0},  {"202612145", 0}, {"2026-1-1", 0},
      {"abcdefgh", 0},                 {"00001231", 0}, {"20261300", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(d.YmdToDate(c.ymd), c.expected) << c.ymd;
}

TEST(TSDatas, TextForms) {
  EXPECT_EQ(d.YmdToDmy("20261214"), "14/12/2026");
  // Short text is not refused: all of "2026" goes to the year, leaving day and month empty.
  EXPECT_EQ(d.YmdToDmy("2026"), "//2026");
  EXPECT_EQ(d.YmdToDmy(""), "//");
  EXPECT_EQ(d.DateToYmd(Date(2026, 12, 14) + 0.75), "20261214");  // 18:00 dropped
  EXPECT_EQ(d.DateToYmd(0), "18991230");
  EXPECT_EQ(d.DateToYmd(Date(5, 3, 1)), "00050301");
  // Far beyond 2958465, the value of 31/12/9999, so there is no date to show.
  EXPECT_EQ(d.DateToYmd(1e9), "");
  EXPECT_EQ(d.DateToDmy(Date(2027, 1, 1)), "01/01/2027");
  EXPECT_EQ(d.DateToDmy(-1e9), "  /  /    ");
  // The fraction is dropped towards zero: -1.25 becomes -1, the day before 30/12/1899. Rounding
  // down would give the 28th.
  EXPECT_EQ(d.DateToDmy(-1.25), "29/12/1899");
  EXPECT_EQ(d.DateToDmy(Date(5, 3, 1)), "01/03/0005");
  EXPECT_EQ(d.DateToDmy(Date(9999, 12, 31)), "31/12/9999");
}

TEST(TSDatas, TextToDateTime) {
  const struct {
    const char* text;
    TDateTime expected;
  } cases[] = {
      {"14/12/2026 23:59:00", Date(2026, 12, 14) + (23 * 60 + 59) / 1440.0},
      {"14/12/2026", Date(2026, 12, 14)},
      {"1/2/2026 7:05", Date(2026, 2, 1) + (7 * 60 + 5) / 1440.0},
      {"31/02/2026 00:00:00", 0},
      {"14/12/2026 24:00:00", 0},
      {"14/12/2026 10:60:00", 0},
      {"14/12/26", 0},
      {"14/12/2026x", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(d.TextToDateTime(c.text), c.expected) << c.text;
}

TEST(TSDatas, ClockTextsFollowThePlatform) {
  testing::TempRoot root;
  testing::ControlledPlatform sys(root.platform());
  sys.SetNow(2026, 12, 14, 9, 5, 3);
  EXPECT_EQ(d.TimeText(), "09:05:03");
  EXPECT_EQ(d.LongTimeText(), "09:05:03");
  sys.regional.long_time_format = "h:mm:ss tt";
  sys.SetNow(2026, 12, 14, 21, 5, 3);
  EXPECT_EQ(d.LongTimeText(), "9:05:03 PM");
  EXPECT_EQ(d.DateToYmd(d.Now()), "20261214");
}

TEST(TSDatas, FileTimeToDate) {
  testing::TempRoot root;
  // Starts at a value other than 0, so that the check below proves the failed call resets it.
  TDateTime date = 5;
  EXPECT_FALSE(d.FileTimeToDate(0, date));
  EXPECT_EQ(date, 0);
  // 2026-12-14 12:00 UTC as a Windows file time; local time differs by the zone only.
  const std::uint64_t stamp = (1797249600ULL + 11644473600ULL) * 10000000ULL;
  ASSERT_TRUE(d.FileTimeToDate(stamp, date));
  // One day of tolerance is enough, as local zones differ from UTC by 14 hours at most.
  EXPECT_NEAR(date, Date(2026, 12, 14) + 0.5, 1.0);
}

}  // namespace
}  // namespace travix

// The values the command line, scripts and page parameters read alike: dates and numbers.
#include "host/values.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(ValueDates, RealDatesInThePcClockRangeOnly) {
  for (std::string_view good :
       {"1980-01-01", "2099-12-31", "2000-02-29", "2024-2-29", "1990-5-7", "1990-12-24"}) {
    EXPECT_TRUE(ParseDate(good)) << good;
  }
  for (std::string_view bad :
       {"1900-02-29", "2100-01-01", "1979-12-31", "2023-02-29", "1990-13-01", "1990-00-10",
        "1990-04-31", "1990-01-00", "90-01-01", "1990/01/01", "1990-01-01x", "1990-001-01",
        "1990--01", "", "-", "1990-1", "+990-01-01"}) {
    EXPECT_FALSE(ParseDate(bad)) << bad;
  }
}

TEST(ValueNumbers, ThirtyTwoBitDecimalsOnly) {
  EXPECT_EQ(ParseUint32("0"), 0u);
  EXPECT_EQ(ParseUint32("007"), 7u);
  EXPECT_EQ(ParseUint32("4294967295"), 4294967295u);
  EXPECT_EQ(ParseUint32("000000000000042"), 42u);
  for (std::string_view bad : {"", "4294967296", "99999999999", "+1", "-1", " 1", "1 ", "0x10"}) {
    EXPECT_FALSE(ParseUint32(bad)) << bad;
  }
  // Digits that are too large are still a number: messages say it is out of range.
  EXPECT_TRUE(IsDecimalDigits("99999999999999999999999"));
  for (std::string_view bad : {"", "+1", "-1", " 1", "1a", "0x10"}) {
    EXPECT_FALSE(IsDecimalDigits(bad)) << bad;
  }
}

}  // namespace

// Number texts: shortest decimal, cut to the field, first characters kept.
#include "screen/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Cutting works on the finished text, not the value, so the leading digits survive: 256 in two
// places is "25".
TEST(NumberTextTest, ShortestDecimalCutToTheFieldKeepingItsFirstCharacters) {
  const struct {
    std::int64_t value;
    // The minus sign uses up a place too: -500 in three gives "-50". A length of 0 leaves an empty
    // text.
    std::size_t maxLength;
    const char* text;
  } cases[] = {
      {0, 5, "0"},
      {7, 2, "7"},
      {10, 2, "10"},
      {100, 2, "10"},
      {256, 2, "25"},
      {10000, 5, "10000"},
      {65536, 5, "65536"},
      {123456, 5, "12345"},
      {1234, 3, "123"},
      {-2, 5, "-2"},
      {-500, 3, "-50"},
      {-32768, 5, "-3276"},
      {std::numeric_limits<std::int64_t>::min(), 5, "-9223"},
      {42, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberText(c.value, c.maxLength), c.text) << c.value << " in " << c.maxLength;
  }
}

}  // namespace

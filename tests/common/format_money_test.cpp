// Money texts and ordinal suffixes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/format_money.h"

namespace {

// Zero keeps its digit, 999 takes no comma and 1000 is the first value that does. 2147483647 takes
// three commas.
TEST(FormatMoney, GroupsOfThreeFromTheRight) {
  const struct {
    int64_t value;
    const char* text;
  } kCases[] = {{1234567, "$1,234,567"}, {999, "$999"},   {0, "$0"},
                {1000, "$1,000"},        {100000, "$100,000"}, {2147483647, "$2,147,483,647"}};
  for (const auto& c : kCases) {
    char text[32];
    EXPECT_TRUE(FormatMoney(c.value, text, sizeof text)) << c.value;
    EXPECT_STREQ(text, c.text);
  }
}

TEST(FormatMoney, RefusedAndCut) {
  char text[8];
  // Filled with x, so the empty string found after the refused -5 must come from FormatMoney
  // writing a terminator.
  std::memset(text, 'x', sizeof text);
  EXPECT_FALSE(FormatMoney(-5, text, sizeof text));
  EXPECT_STREQ(text, "");
  // A buffer under 2 holds nothing at all.
  EXPECT_FALSE(FormatMoney(5, text, 1));
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(FormatMoney(5, nullptr, 8));
  // Too small for the whole text: false, the cut text terminated.
  EXPECT_FALSE(FormatMoney(1234567, text, 6));
  // The size counts the terminator: 6 leaves room for five characters of "$1,234,567".
  EXPECT_STREQ(text, "$1,23");
  // "$1,234" is six characters and a terminator, which fill the 7 exactly.
  EXPECT_TRUE(FormatMoney(1234, text, 7));
  EXPECT_STREQ(text, "$1,234");
}

// 11 to 13 and 111 take "th" although 21 and 101 take "st", so the last two digits decide before
// the last one.
TEST(OrdinalSuffix, EnglishPlaces) {
  const struct {
    int64_t n;
    const char* suffix;
  } kCases[] = {{1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},   {11, "th"},  {12, "th"},  {13, "th"},
                {21, "st"}, {22, "nd"}, {23, "rd"}, {101, "st"}, {111, "th"}, {112, "th"}, {0, "th"}};
  for (const auto& c : kCases) EXPECT_STREQ(OrdinalSuffix(c.n), c.suffix) << c.n;
}

}  // namespace

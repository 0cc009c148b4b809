#include "common/owned_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(OwnedString, CapacityRules) {
  OwnedString s;
  EXPECT_STREQ(s.CStr(), "");
  EXPECT_EQ(s.Capacity(), -1);
  EXPECT_EQ(s.Assign(nullptr), -1);
  EXPECT_EQ(s.Capacity(), -1);  // a null text leaves the string untouched

  s.Assign("abc");
  s.Assign("x");
  EXPECT_STREQ(s.CStr(), "x");
  EXPECT_EQ(s.Capacity(), 3);  // never shrinks
  s.Assign("abcdef");
  EXPECT_EQ(s.Capacity(), 6);

  OwnedString a("abc");
  a.Append("def");
  EXPECT_STREQ(a.CStr(), "abcdef");
  EXPECT_EQ(a.Capacity(), 6);  // exact growth
  a.Append(nullptr);
  EXPECT_STREQ(a.CStr(), "abcdef");

  OwnedString n;
  n.Append("hi");  // append on a null string acts as assign
  EXPECT_STREQ(n.CStr(), "hi");
  EXPECT_EQ(n.Capacity(), 2);

  OwnedString e;
  e.Assign("");
  EXPECT_FALSE(e.IsNull());
  EXPECT_EQ(e.Capacity(), 0);

  OwnedString self("loop");
  self.Append(self.CStr());  // appending its own text must not read freed memory
  EXPECT_STREQ(self.CStr(), "looploop");
}

TEST(BoundedText, FormatCutsAndReportsNegative) {
  char dest[256];
  std::string text(300, 'q');
  int r = FormatBounded(dest, sizeof dest - 1, "%s", text.c_str());
  EXPECT_LT(r, 0);  // glibc's vsnprintf would say 300
  EXPECT_EQ(std::strlen(dest), 255u);
  EXPECT_EQ(dest[255], 0);

  EXPECT_EQ(FormatBounded(dest, 255, "%s%s", "Log\\", "trace.txt"), 13);
  EXPECT_STREQ(dest, "Log\\trace.txt");
}

TEST(BoundedText, CopyZeroFills) {
  char dest[6];
  std::memset(dest, 'z', sizeof dest);
  CopyBounded(dest, "ab", 5);
  const char expected[6] = {'a', 'b', 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(dest, expected, 6), 0);

  char small[4];
  CopyBounded(small, "abcdef", 3);
  EXPECT_STREQ(small, "abc");
}

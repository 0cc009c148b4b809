/*
 * Checks the reading of KEY=value text, one line at a time. A line is copied into a ConfigLine,
 * Normalize sorts it into a kind and rewrites it in place, and the readers then look up a key in
 * any letter case and convert what follows the equals sign. IndexKeys is an optional step between
 * the two and must not change an answer. Reads leave the line intact, so they can be repeated in
 * any order.
 */
#include "common/config_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// strncpy adds no terminator when the text fills the buffer, so the last byte is set by hand; a
// longer text is cut.
ConfigLine Line(const char* text) {
  ConfigLine cl;
  std::strncpy(cl.line, text, sizeof cl.line - 1);
  cl.line[sizeof cl.line - 1] = 0;
  return cl;
}
}  // namespace

TEST(ConfigLine, NormalizeKindsAndText) {
  // Kind 1 is an empty or blank line, 3 a line with only a comment, 2 a line ending in a closing
  // brace, and 0 the rest. A comment after the brace gives 0, although the text left over is the
  // same "}".
  const struct {
    const char* name;
    const char* in;
    int kind;
    const char* out;
  } cases[] = {
      {"empty", "", 1, ""},
      {"blanks", "   \t  ", 1, ""},
      {"comment only", "   // note", 3, ""},
      {"key then comment", "KEY=5    // note", 0, "KEY=5"},
      {"brace then comment", "} // x", 0, "}"},
      {"brace", "}", 2, "}"},
      {"key before brace", "key=1 }", 2, "KEY=1 }"},
      {"upper-cased key", "Fuel=full tank", 0, "FUEL=FULL TANK"},
      {"blanks in parentheses dropped", "Pos = ( 1.0, 2.0 )", 0, "POS = (1.0,2.0)"},
      {"quoted keeps case and slashes", "Name=\"Mixed Case // x\"", 0, "NAME=\"Mixed Case // x\""},
      {"line breaks dropped", "A=1\r\n", 0, "A=1"},
      {"single slash stays", "PATH=a/b", 0, "PATH=A/B"},
      {"quote clears slash", "A=/\"\"/x", 0, "A=/\"\"/X"},
      {"unmatched close keeps dropping blanks", "A=) b c", 0, "A=)BC"},
      {"trailing tab stays", "A=1\t", 0, "A=1\t"},
      {"high bytes unchanged", "N=\xe9t\xe9", 0, "N=\xe9T\xe9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigLine cl = Line(c.in);
    EXPECT_EQ(cl.Normalize(), c.kind);
    EXPECT_STREQ(cl.line, c.out);
  }
}

TEST(ConfigLine, KeysAndStrings) {
  // The two lookups differ. MatchKey skips blanks after the equals sign and stops at the next
  // blank, while ReadString starts right behind the sign, keeps blanks, and takes quoted text or
  // the rest of the line. In "A=1 B=2", MatchKey finds B but ReadString does not, since B is not
  // the line's first key.
  const struct {
    const char* name;
    const char* in;
    const char* key;
    bool match;
    const char* value;   // MatchKey's value when matched
    bool str_ok;
    const char* str;     // ReadString's text when ok
  } cases[] = {
      {"plain", "fuel=1", "Fuel", true, "1", true, "1"},
      {"blank after equals", "FUEL= 5", "fuel", true, "5", true, " 5"},
      {"blank before equals", "FUEL =5", "FUEL", false, "", false, ""},
      {"blanks both sides", "FUEL = 1", "Fuel", false, "", false, ""},
      {"second pair", "A=1 B=2", "B", true, "2", false, ""},
      {"first pair", "A=1 B=2", "a", true, "1", true, "1 B=2"},
      {"no value", "FUEL=", "FUEL", false, "", false, ""},
      {"quoted text", "Name=\"Big Blue // Car\"", "NAME", true, "\"Big", true, "Big Blue // Car"},
      {"blank before quote", "Name= \"x\"", "NAME", true, "\"x\"", true, " "},
      {"empty quotes", "Name=\"\"", "NAME", true, "\"\"", false, ""},
      {"unquoted rest upper-cased", "Name=big blue car", "name", true, "BIG", true, "BIG BLUE CAR"},
      {"leading equals skipped", "==K=3", "K", true, "3", true, "3"},
      {"a missing value takes the next pair", "A= B=1", "B", false, "", false, ""},
      {"a second word joins the next key", "A=1 2 B=3", "2 B", true, "3", false, ""},
      {"the word alone is no key", "A=1 2 B=3", "B", false, "", false, ""},
      {"first of a repeated key", "A=1 A=2", "A", true, "1", true, "1 A=2"},
      {"no equals", "FUEL", "FUEL", false, "", false, ""},
  };
  // Each case read as it stands and with the line's keys indexed first.
  for (const bool indexed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (indexed ? ", indexed" : ""));
      ConfigLine cl = Line(c.in);
      cl.Normalize();
      // Comes after Normalize, which drops any earlier index.
      if (indexed) cl.IndexKeys();
      ASSERT_EQ(cl.MatchKey(c.key), c.match);
      if (c.match) {
        EXPECT_STREQ(cl.value, c.value);
      }
      // Preset so that a failed read can be seen to leave the destination alone.
      char buf[64] = "unchanged";
      ASSERT_EQ(cl.ReadString(c.key, buf), c.str_ok);
      EXPECT_STREQ(buf, c.str_ok ? c.str : "unchanged");
    }
  }
}

// A line indexed and then replaced must not answer with the old line's keys.
TEST(ConfigLine, NormalizeForgetsTheIndexedKeys) {
  ConfigLine cl = Line("A=1");
  cl.Normalize();
  cl.IndexKeys();
  // Overwrites the text behind the object's back; the index still describes "A=1" until the next
  // Normalize.
  std::strcpy(cl.line, "B=2");
  cl.Normalize();
  int32_t v = 0;
  EXPECT_FALSE(cl.ReadInts("A", &v));
  EXPECT_TRUE(cl.ReadInts("B", &v));
  EXPECT_EQ(v, 2);
}

TEST(ConfigLine, ReadStringIsBoundedByItsDestination) {
  // The longest line's text no longer runs past a small destination.
  std::string text = "K=\"" + std::string(370, 'x') + "\"";
  ConfigLine cl = Line(text.c_str());
  cl.Normalize();
  char small[8];
  std::memset(small, '#', sizeof small);
  // A size of 5 leaves room for four characters and the terminator, so small[5] has to keep its
  // '#'.
  ASSERT_TRUE(cl.ReadString("K", small, 5));
  EXPECT_STREQ(small, "xxxx");
  EXPECT_EQ(small[5], '#');
  char first[4], second[4];
  cl = Line("PAIR=abcdef,gh");
  cl.Normalize();
  // Each half is cut to its own size: "ABCDEF" becomes "ABC" in four bytes, and the second name is
  // still found after the comma.
  ASSERT_TRUE(cl.ReadNamePair("PAIR", first, sizeof first, second, sizeof second));
  EXPECT_STREQ(first, "ABC");
  EXPECT_STREQ(second, "GH");
}

TEST(ConfigLine, NamePairs) {
  char first[64] = "-", second[64] = "-";
  ConfigLine cl = Line("Driver=\"joe\",smith");
  cl.Normalize();
  ASSERT_TRUE(cl.ReadNamePair("DRIVER", first, sizeof first, second, sizeof second));
  // Normalize keeps the case inside quotes, so the upper case here comes from the pair read, which
  // also leaves the quotes in place.
  EXPECT_STREQ(first, "\"JOE\"");
  EXPECT_STREQ(second, "SMITH");
  std::strcpy(second, "-");
  cl = Line("Driver=solo");
  cl.Normalize();
  // The first name may be skipped with a null destination. With no comma on the line the read
  // still succeeds and leaves the second name untouched.
  ASSERT_TRUE(cl.ReadNamePair("DRIVER", nullptr, 0, second, sizeof second));
  EXPECT_STREQ(second, "-");
  EXPECT_FALSE(cl.ReadNamePair("OTHER", first, sizeof first, second, sizeof second));
}

// A counted read succeeds when the line holds a value for each destination passed; values beyond
// those are ignored.
TEST(ConfigLine, CountedReads) {
  ConfigLine cl = Line("POS=( 1 , 2 , 3 )");
  cl.Normalize();
  float a = -1, b = -1, c = -1;
  EXPECT_TRUE(cl.ReadFloats("pos", &a, &b, &c));
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 2.0f);
  EXPECT_EQ(c, 3.0f);
  a = b = c = -1;
  EXPECT_TRUE(cl.ReadFloats("POS", &a, &b));
  EXPECT_EQ(b, 2.0f);
  EXPECT_EQ(c, -1.0f);

  cl = Line("POS=(1,2)");
  cl.Normalize();
  a = b = c = -1;
  // Three values asked for, two present: the result is false, yet the two found are already
  // stored. Callers that need all or nothing must check the result before using any.
  EXPECT_FALSE(cl.ReadFloats("POS", &a, &b, &c));
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 2.0f);
  EXPECT_EQ(c, -1.0f);

  // A single value reads the same with or without parentheses.
  for (const char* text : {"COUNT=7", "COUNT=(7)"}) {
    SCOPED_TRACE(text);
    cl = Line(text);
    cl.Normalize();
    int32_t n = 0;
    EXPECT_TRUE(cl.ReadInts("COUNT", &n));
    EXPECT_EQ(n, 7);
  }

  cl = Line("V=(1,2,3,4,5,6,7,8) FLAGS=(0,2,-1) D=(0.125,1e300)");
  cl.Normalize();
  float f[8] = {};
  EXPECT_TRUE(cl.ReadFloats("V", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]));
  EXPECT_EQ(f[7], 8.0f);
  // A null destination in between asks for the value but stores nothing.
  float last = 0;
  EXPECT_TRUE(cl.ReadFloats("V", &f[0], nullptr, nullptr, &last));
  EXPECT_EQ(last, 4.0f);
  bool x = false, y = false, z = false, w = true;
  // Any nonzero number counts as true, so 2 and -1 both do. The fourth flag is missing, hence the
  // false result.
  EXPECT_FALSE(cl.ReadBools("FLAGS", &x, &y, &z, &w));
  EXPECT_FALSE(x);
  EXPECT_TRUE(y);
  EXPECT_TRUE(z);
  EXPECT_TRUE(w);  // not read, unchanged
  double d1 = 0, d2 = 0;
  EXPECT_TRUE(cl.ReadDoubles("D", &d1, &d2));
  EXPECT_EQ(d1, 0.125);
  // 1e300 is far beyond the range of a float, so this fails if the doubles pass through one on the
  // way.
  EXPECT_EQ(d2, 1e300);
  // No destination, no key, or nothing to scan.
  EXPECT_FALSE(cl.ReadInts("V", nullptr));
  int32_t n = 5;
  EXPECT_FALSE(cl.ReadInts("MISSING", &n));
  cl = Line("N=abc");
  cl.Normalize();
  EXPECT_FALSE(cl.ReadInts("N", &n));
  EXPECT_EQ(n, 5);
}

TEST(ConfigLine, ReadsRepeatOnTheSameLine) {
  ConfigLine cl = Line("A=1 B=(2,3) C=\"x\"");
  cl.Normalize();
  int32_t a = 0, b = 0, c = 0;
  EXPECT_TRUE(cl.ReadInts("B", &b, &c));
  EXPECT_TRUE(cl.ReadInts("A", &a));
  // Asks for just the first of B's two values, after A was read in between.
  EXPECT_TRUE(cl.ReadInts("B", &b));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
}

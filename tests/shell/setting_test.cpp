/*
 * Checks how settings turn into lines of a text file and back again. A setting is prepared with
 * Init and then written through a DataFile and compared byte for byte, parsed from a string, or
 * looked up by its key in a small file. The last test registers several settings with a list and
 * writes, reads and resets them together. The file tests work inside a temporary directory entered
 * in SetUp, so the relative names given to DataFile and the paths built with dir.Join mean the
 * same files.
 */
#include "shell/setting.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "common/data_file.h"
#include "tests/support/test_support.h"

namespace {

class SettingTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.Enter(); }
  // What one setting writes.
  std::string Written(const Setting& s) {
    DataFile f;
    EXPECT_TRUE(f.OpenWrite("w.txt", 0, true, false));
    s.Write(f);
    // Close comes before the read because the text is fetched through a separate open, which could
    // miss whatever had not been flushed yet.
    f.Close();
    std::string out;
    swtest::ReadFile(dir.Join("w.txt"), out);
    return out;
  }
  swtest::ScopedTempDir dir;
};

}  // namespace

TEST_F(SettingTest, WriteFormats) {
  SectionSetting section;
  section.Init("DRIVING AIDS");
  IntSetting help;
  help.Init("Steering Help Functionality", 1, 0, 3, "0 = new help, 1 = new help + grip", true);
  IntSetting plain;
  plain.Init("Steering Help", 1, 0, 2, nullptr, true);
  FloatSetting sss;
  sss.Init("Speed Sensitive Steering", 0.25f, 0, 1, "desc", true);
  FloatSetting big;
  // FLT_MAX is the longest number a float can print in this format: 39 digits, the point and five
  // decimals, 45 characters before the quotes.
  big.Init("Vehicle Flow Radius", FLT_MAX, 0.1f, FLT_MAX, nullptr, true);
  BoolSetting flag;
  flag.Init("Pitcrew Push", 1, 0, 1, nullptr, true);
  ShortSetting port;
  port.Init("Port Start", 13433, 1025, 65535, "range is 1025 - 65535", true);
  PointSetting accel;
  accel.Init("Control - Accelerate", 0, 30);
  StringSetting name;
  name.Init("Driver Name", "Arlo Vantry", "never written");
  const struct {
    const char* name;
    const Setting* s;
    std::string text;
  } cases[] = {
      {"section", &section, "\n[ DRIVING AIDS ]\n"},
      {"int with description", &help, "Steering Help Functionality=\"1\" // 0 = new help, 1 = new help + grip\n"},
      {"int without", &plain, "Steering Help=\"1\"\n"},
      {"float", &sss, "Speed Sensitive Steering=\"0.25000\" // desc\n"},
      {"largest float", &big, "Vehicle Flow Radius=\"340282346638528859811704183484516925440.00000\"\n"},
      {"bool", &flag, "Pitcrew Push=\"1\"\n"},
      {"short", &port, "Port Start=\"13433\" // range is 1025 - 65535\n"},
      {"point", &accel, "Control - Accelerate=\"(0, 30)\"\n"},
      {"text", &name, "Driver Name=\"Arlo Vantry\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Written(*c.s), c.text);
  }
}

TEST(SettingParse, NumbersAreClamped) {
  IntSetting laps;
  // Text that is no number reads as 0 and is then clamped, so "abc" gives 1 and still counts as
  // parsed; "1.15" keeps its whole part.
  laps.Init("Qualify Laps", 12, 1, 24, nullptr, true);
  BoolSetting flag;
  // In these cases nothing but the exact text "0" gives 0. "00", "abc" and "0.6" all give 1, so
  // the text decides here and not its numeric value.
  flag.Init("Flag", 0, 0, 1, nullptr, true);
  ShortSetting port;
  // The number is cut to 16 bits before the range applies: 70000 - 65536 = 4464 is in range and
  // stays, and -1 becomes 65535. 99 is below the range and rises to 1025.
  port.Init("Port Start", 13433, 1025, 65535, nullptr, true);
  FloatSetting unit;
  unit.Init("Unit", 0.5f, 0.0f, 1.0f, nullptr, true);
  const struct {
    const char* text;
    bool ok;
    int32_t laps;
    int flag;
    int port;
    float unit;
  } cases[] = {
      {"0", true, 1, 0, 1025, 0.0f},
      {"99", true, 24, 1, 1025, 1.0f},
      {"abc", true, 1, 1, 1025, 0.0f},
      {"-1", true, 1, 1, 65535, 0.0f},
      {"70000", true, 24, 1, 4464, 1.0f},
      {"00", true, 1, 1, 1025, 0.0f},
      {"2", true, 2, 1, 1025, 1.0f},
      {"1.15", true, 1, 1, 1025, 1.0f},
      {"0.6", true, 1, 1, 1025, 0.6f},
      {"nan", true, 1, 1, 1025, 0.0f},
      {"99999999999", true, 24, 1, 65535, 1.0f},
  };
  // The four settings are reused from case to case, so a result must not depend on the value left
  // by the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(laps.Parse(c.text), c.ok);
    EXPECT_EQ(laps.value, c.laps);
    flag.Parse(c.text);
    EXPECT_EQ(flag.value, c.flag);
    port.Parse(c.text);
    EXPECT_EQ(port.value, c.port);
    unit.Parse(c.text);
    EXPECT_FLOAT_EQ(unit.value, c.unit);
  }
  // An empty number keeps the old value.
  laps.value = 7;
  // Unlike "abc", which returns true and overwrites the value, empty text returns false.
  EXPECT_FALSE(laps.Parse(""));
  EXPECT_EQ(laps.value, 7);
  flag.value = 1;
  EXPECT_FALSE(flag.Parse(""));
  EXPECT_EQ(flag.value, 1);
  PointSetting p;
  p.Init("Control - Brake", 0, 44);
  EXPECT_TRUE(p.Parse("(1, 3)"));
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 3);
  // A point can change even though Parse returns false: x takes the 7, and y becomes 0 instead of
  // keeping the 3 from the previous call.
  EXPECT_FALSE(p.Parse("(7)"));
  EXPECT_EQ(p.x, 7);
  EXPECT_EQ(p.y, 0);
  // Reset returns to the default given to Init, 44, and not to the last value parsed in full.
  p.Reset();
  EXPECT_EQ(p.y, 44);
}

TEST_F(SettingTest, ReadFromFindsKeys) {
  // The key must run from the start of its line right up to the equals sign, with case ignored.
  // The comment is cut before the quotes are removed, so a // inside quotes ends the value too. An
  // unquoted value keeps the blank in front of its comment, and an empty value replaces the old
  // one.
  const struct {
    const char* name;
    const char* file;
    bool found;
    const char* value;
  } cases[] = {
      {"quoted with comment", "Driver Name=\"Max\" // who\n", true, "Max"},
      {"unquoted with comment", "Driver Name=Max // who\n", true, "Max "},
      {"unquoted", "Driver Name=Max\n", true, "Max"},
      {"nothing after equals", "Driver Name=\n", true, ""},
      {"lower-case key", "driver name=\"x\"\n", true, "x"},
      {"blank before key", " Driver Name=\"x\"\n", false, "old"},
      {"blank before equals", "Driver Name =\"x\"\n", false, "old"},
      {"slashes cut", "Driver Name=\"a // b\"\n", true, "a "},
      {"inner quotes and equals", "Driver Name=\"a=\"b\"\"\r\n", true, "a=\"b\""},
      {"leading equals passed over", "==Driver Name=\"y\"\n", true, "y"},
      {"after comments and other keys", "// banner\n\nOther=\"1\"\nDriver Name=\"z\"\n", true, "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    swtest::WriteFile(dir.Join("p.plr"), c.file);
    StringSetting s;
    s.Init("Driver Name", "old", nullptr);
    DataFile f;
    ASSERT_TRUE(f.OpenRead("p.plr", true));
    EXPECT_EQ(s.ReadFrom(f), c.found);
    EXPECT_STREQ(s.Get(), c.value);
  }
}

TEST_F(SettingTest, ListOrderAndOnePassReading) {
  SettingList list;
  IntSetting a, b, c, stray;
  SectionSetting sec;
  // While the list is current, Init adds each setting to it, so the order of the Init calls below
  // is the order in the file.
  list.SetCurrent(true);
  sec.Init("USER");
  a.Init("A", 1, 0, 100, nullptr, true);
  b.Init("B", 2, 0, 100, "bee", true);
  c.Init("C", 3, 0, 100, nullptr, true);
  list.SetCurrent(false);
  stray.Init("Stray", 4, 0, 100, nullptr, true);  // no list current: never written
  // The section heading counts as an entry, next to A, B and C.
  EXPECT_EQ(list.Count(), 4);
  DataFile f;
  ASSERT_TRUE(f.OpenWrite("l.plr", 0, true, false));
  list.WriteAll(f, "// banner\n");
  f.Close();
  std::string text;
  swtest::ReadFile(dir.Join("l.plr"), text);
  EXPECT_EQ(text, "// banner\n\n[ USER ]\nA=\"1\"\nB=\"2\" // bee\nC=\"3\"\n");

  // In file order each key is found on the next counted line, so the file moves on.
  swtest::WriteFile(dir.Join("in.plr"), "[ USER ]\nA=\"10\"\nB=\"20\"\nC=\"30\"\n");
  ASSERT_TRUE(f.OpenRead("in.plr", true));
  list.ReadAll(f);
  EXPECT_EQ(a.value + b.value + c.value, 60);
  // The heading takes 9 bytes and each of the three settings 7, line ends included: 9 + 21 = 30.
  EXPECT_EQ(f.Tell(), 30);  // the end of the file: no search went back
  // Reversed, and compressed: every key is still found (searches seek back).
  swtest::WriteFile(dir.Join("rev.plr"), "C=\"7\"\nB=\"8\"\nA=\"9\"\n[ USER ]\n");
  // The compressed file is moved back to its .plr name, so it is opened with the same kind of name
  // and the same arguments as the plain one.
  ASSERT_EQ(swtest::RunCommand("gzip -n " + dir.Join("rev.plr") + " && mv " + dir.Join("rev.plr.gz") + " " +
                               dir.Join("rev.plr")),
            0);
  ASSERT_TRUE(f.OpenRead("rev.plr", true));
  list.ReadAll(f);
  EXPECT_EQ(a.value, 9);
  EXPECT_EQ(b.value, 8);
  EXPECT_EQ(c.value, 7);
  list.ResetAll();
  EXPECT_EQ(a.value + b.value + c.value, 6);
}

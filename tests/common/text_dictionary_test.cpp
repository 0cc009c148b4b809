/*
 * Checks the dictionary from single lines up to whole files. The first test feeds lines straight
 * to the static ParseLine; the others write a dictionary into a temporary folder, load it and
 * query the object. Load and Add report refusals as -1, while a failed Translate falls back to the
 * key, so callers always get something to show.
 */
#include "common/text_dictionary.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "tests/support/test_support.h"

TEST(TextDictionary, ParseLineTable) {
  // Longer than a line may be: the five characters "k"=" leave room for 250 of the 255, hence the
  // substr(0, 250) expected below.
  const std::string long_text(300, 't');
  const struct {
    const char* name;
    std::string line;
    // -1 means the line holds nothing but a comment or a line end; 0 only says there was content,
    // and key or text may still be empty.
    int result;
    std::string key;
    // A missing closing quote is tolerated: the cut at // leaves "http: and the text is still
    // http:.
    std::string text;
  } cases[] = {
      {"pair with comment", "\"PAUSED\" = \"EN PAUSE\" // note\r\n", 0, "PAUSED", "EN PAUSE"},
      {"comment only", "// just a note", -1, "", ""},
      {"empty", "\r\n", -1, "", ""},
      {"no equals", "\"a\" \"b\"", 0, "", ""},
      {"no quotes", "PAUSED = EN PAUSE", 0, "", ""},
      {"key quote after equals", "KEY = \"x\" \"y\"", 0, "", "x"},
      {"unclosed key stops at equals", "\"abc = \"x\"", 0, "abc ", "x"},
      {"slashes in quotes still cut", "\"a\" = \"http://x\"", 0, "a", "http:"},
      {"line cut at 255 characters", "\"k\"=\"" + long_text + "\"", 0, "k", long_text.substr(0, 250)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Junk shows that a 0 result overwrites both buffers, even with empty strings.
    char key[TextDictionary::kTextChars] = "junk";
    char text[TextDictionary::kTextChars] = "junk";
    EXPECT_EQ(TextDictionary::ParseLine(c.line.c_str(), key, text), c.result);
    if (c.result == 0) {
      EXPECT_EQ(key, c.key);
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST(TextDictionary, LoadAddAndLookup) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  TextDictionary dict;
  // Missing file: -1, and every lookup gives the key back.
  EXPECT_EQ(dict.Load("Options\\", nullptr), -1);
  EXPECT_STREQ(dict.Translate("PAUSED"), "PAUSED");

  swtest::WriteFile(dir.Join("Options/GAME.DIC"),
                    "// dictionary\n"
                    "\"PAUSED\" = \"EN PAUSE\"   // shown when paused\n"
                    "\"Paused\" = \"en pause\"\n"
                    "\"Same\" = \"Same\"\n"
                    "\"Go LOW.\" = \"Passe en bas.\"\n"
                    "\"__OSC_LOCALE_STRING\" = \"French\"\n"
                    "Unquoted = text\n");
  // Compressed by the system's gzip: the reader takes both forms.
  ASSERT_EQ(swtest::RunCommand("gzip -n " + dir.Join("Options/GAME.DIC") + " && mv " +
                               dir.Join("Options/GAME.DIC.gz") + " " + dir.Join("Options/GAME.DIC")),
            0);
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // The null name picks GAME.DIC, and the folder matches despite its case. Six pairs give 4: Add,
  // below, refuses an empty key (Unquoted) and a text equal to its key (Same).
  EXPECT_EQ(dict.Load("options\\", nullptr), 4);
  EXPECT_STREQ(dict.Translate("PAUSED"), "EN PAUSE");
  EXPECT_STREQ(dict.Translate("Paused"), "en pause");  // keys are case-sensitive
  EXPECT_STREQ(dict.Translate("paused"), "paused");
  EXPECT_STREQ(dict.Translate("Same"), "Same");
  EXPECT_STREQ(dict.LocaleName(), "French");
  EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);  // the process locale stays

  // Five characters and the terminator; a miss copies the key, cut the same way.
  char small[6];
  EXPECT_EQ(dict.Lookup("Go LOW.", small, sizeof small), 0);
  EXPECT_STREQ(small, "Passe");
  EXPECT_EQ(dict.Lookup("Missing key", small, sizeof small), -1);
  EXPECT_STREQ(small, "Missi");
  const std::string miss(600, 'm');
  EXPECT_EQ(std::string(dict.Translate(miss.c_str())), miss.substr(0, 511));

  EXPECT_EQ(dict.Add("", "x"), -1);
  EXPECT_EQ(dict.Add("x", nullptr), -1);
  EXPECT_EQ(dict.Add("k", "k"), -1);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(dict.Add(std::string("k").append(std::to_string(i)).c_str(), "v"), 0);
  // 4 loaded plus 300 added.
  EXPECT_EQ(dict.Count(), 304);
  EXPECT_EQ(dict.Load("Options\\", "none.dic"), -1);
  EXPECT_EQ(dict.Count(), 304);  // a failed load changes nothing
}

TEST(TextDictionary, EmptyLocaleIsIgnored) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  swtest::WriteFile(dir.Join("x.dic"), "\"__OSC_LOCALE_STRING\" = \"\"\n");
  TextDictionary dict;
  // 0 rather than -1: the file was read, but the empty locale is not counted.
  EXPECT_EQ(dict.Load(nullptr, "x.dic"), 0);
  EXPECT_STREQ(dict.LocaleName(), "");
}

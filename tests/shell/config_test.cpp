/*
 * Checks how Config is filled from an ini file and a command line, and how it is written back. A
 * test puts text into a temporary folder that is also the current one, loads it into a fresh
 * Config and compares the members. Some settings land outside the object: the auto-launch section
 * in gAutoLaunch and the sound switch in gSound, so these are reset around each test. The answers
 * about system, administrator rights and documents folder are injected, and they decide whether
 * Config.ini is used in place or copied for the user.
 */
#include "shell/config.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/sound.h"
#include "common/trace.h"
#include "platform/fs.h"
#include "platform/gfx/gfx.h"
#include "shell/autolaunch.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    // The injected answers are static and would outlive any one Config, so they are cleared both
    // before and after each test.
    Config::SetPlatformAnswers({});
    dir.Enter();
  }
  void TearDown() override {
    Config::SetPlatformAnswers({});
    swtest::ResetAllManagers();
  }
  // The result of the read is not checked here; a missing file shows up as a mismatch in the
  // caller's comparison.
  std::string Read(const std::string& rel) {
    std::string s;
    swtest::ReadFile(dir.Join(rel), s);
    return s;
  }
  // Loads a Config.ini made of these lines into a fresh Config.
  Config LoadLines(const std::string& text) {
    swtest::WriteFile(dir.Join("Config.ini"), text);
    Config c;
    EXPECT_TRUE(c.Load(nullptr));
    return c;
  }
  swtest::ScopedTempDir dir;
};

}  // namespace

TEST_F(ConfigTest, MissingFileIsCreatedInTheDefaultLayoutAndReadBack) {
  std::string fixture;
  ASSERT_TRUE(swtest::ReadFile(swtest::SourceDir() + "/tests/shell/data/default_config.ini", fixture));
  Config c;
  // With no file present, Load first writes the defaults and then reads them back, so the values
  // below have passed through both the writer and the parser.
  ASSERT_TRUE(c.Load(nullptr));
  EXPECT_EQ(Read("Config.ini"), fixture);
  // Unquoted values come back upper-cased.
  EXPECT_STREQ(c.seasonDir.CStr(), "SEASON04\\");
  EXPECT_STREQ(c.saveDir.CStr(), "SAVE\\");
  EXPECT_STREQ(c.vehicleSoundDir.CStr(), "AUDIO\\VEHICLE\\");
  EXPECT_STREQ(c.gameDatabase.CStr(), "GAME.GDB");
  EXPECT_STREQ(c.videoGuid.CStr(), "");
  EXPECT_STREQ(c.inGameMovieDir.CStr(), "Movies\\InTheGame\\");  // not a key: stays
  EXPECT_EQ(c.gridSize, 22);
  EXPECT_TRUE(c.runBenchmarks);
  EXPECT_TRUE(c.soundCard);
  EXPECT_EQ(c.vbStrategy, 1);
  // -1 is the value when no version has been read.
  EXPECT_EQ(c.version, -1.0f);
  EXPECT_FALSE(c.PerUserMode());
  // A file that reads back is never rewritten.
  EXPECT_EQ(Read("Config.ini"), fixture);
}

TEST_F(ConfigTest, ShippedSampleNamesTheHeadlessAdapter) {
  // A fresh run on the sample tree must get past the display set-up step.
  std::string sample;
  ASSERT_TRUE(swtest::ReadFile(swtest::SourceDir() + "/data/sample/Config.ini", sample));
  Config c;
  ASSERT_TRUE(c.Load((swtest::SourceDir() + "/data/sample/Config.ini").c_str()));
  EXPECT_STREQ(c.videoGuid.CStr(), gfx::kHeadlessAdapterGuidText);
  // The sample is otherwise the default layout.
  std::string fixture;
  ASSERT_TRUE(swtest::ReadFile(swtest::SourceDir() + "/tests/shell/data/default_config.ini", fixture));
  const std::string line = std::string("VIDEOGUID=") + gfx::kHeadlessAdapterGuidText;
  const size_t at = sample.find(line);
  ASSERT_NE(at, std::string::npos);
  // Takes the adapter text out of the sample, leaving an empty "VIDEOGUID=", and compares all the
  // rest with the default layout. A change to the default file therefore has to be made in the
  // sample as well.
  EXPECT_EQ(sample.substr(0, at) + "VIDEOGUID=" + sample.substr(at + line.size()), fixture);
}

TEST_F(ConfigTest, ValuesAndSections) {
  // Each row is a whole file with the check that belongs to it. The first two pin the grid size to
  // 0..48: 60 becomes 48 and -3 becomes 0.
  const struct {
    const char* name;
    const char* text;
    void (*check)(const Config&);
  } cases[] = {
      {"grid size clamped high", "[COMPONENTS]\nGRIDSIZE=60\n", [](const Config& c) { EXPECT_EQ(c.gridSize, 48); }},
      {"grid size clamped low", "[COMPONENTS]\nGRIDSIZE=-3\n", [](const Config& c) { EXPECT_EQ(c.gridSize, 0); }},
      {"quoted folder keeps case and gains a backslash", "[COMPONENTS]\nSeasonDir=\"MySeason\"\n",
       [](const Config& c) { EXPECT_STREQ(c.seasonDir.CStr(), "MySeason\\"); }},
      {"quoted empty folder stays empty", "[COMPONENTS]\nSEASONDIR=\"\"\n",
       [](const Config& c) { EXPECT_STREQ(c.seasonDir.CStr(), ""); }},
      {"unreadable number leaves the member", "[COMPONENTS]\nCPURATING=fast\nOBJDETAIL=3\n",
       [](const Config& c) {
         // "fast" is no number, so the rating keeps its default of 1, and the line after it is
         // still read.
         EXPECT_EQ(c.cpuRating, 1);
         EXPECT_EQ(c.objDetail, 3);
       }},
      {"first item of the database name", "[COMPONENTS]\nGAME_DATABASE=other.gdb,x\nVIDEOGUID=abc-1\n",
       [](const Config& c) {
         // The value ends at the comma, so "other.gdb,x" gives "other.gdb", which is upper-cased
         // for want of quotes.
         EXPECT_STREQ(c.gameDatabase.CStr(), "OTHER.GDB");
         EXPECT_STREQ(c.videoGuid.CStr(), "ABC-1");
       }},
      {"booleans", "[COMPONENTS]\nWINDOWEDMODE=2\nRUNBENCHMARKS=0\nVSYNC=1\nSOUNDCARD=0\n",
       [](const Config& c) {
         // 2 counts as true; the switch is not limited to 1.
         EXPECT_TRUE(c.windowedMode);
         EXPECT_FALSE(c.runBenchmarks);
         EXPECT_TRUE(c.vsync);
         EXPECT_FALSE(c.soundCard);
       }},
      {"install section", "[INSTALL]\nINSTALLFROM=\"D:\\Disc\"\nINSTALLTO=c:\\game\n",
       [](const Config& c) {
         // Both folders gain a closing backslash, but quotes also preserve the case, while the
         // unquoted c:\game is upper-cased.
         EXPECT_STREQ(c.installFrom.CStr(), "D:\\Disc\\");
         EXPECT_STREQ(c.installTo.CStr(), "C:\\GAME\\");
       }},
      {"components swallow an install header without an empty line",
       "[COMPONENTS]\nGRIDSIZE=10\n[INSTALL]\nINSTALLFROM=x\n",
       [](const Config& c) {
         // A section runs until an empty line. With none before it, the [INSTALL] header is just
         // another line of [COMPONENTS], and the key below it never reaches installFrom.
         EXPECT_EQ(c.gridSize, 10);
         EXPECT_STREQ(c.installFrom.CStr(), "");
       }},
      {"version takes the first item", "[VERSION]\nVERSION=1.5,2\n", [](const Config& c) { EXPECT_EQ(c.version, 1.5f); }},
      {"empty first items read as empty", "[COMPONENTS]\nVIDEOGUID=,\nGAME_DATABASE=,x\n\n[VERSION]\nVERSION=,\n",
       [](const Config& c) {
         // An empty item is no readable number, so the version stays at -1, but for text it is a
         // real value: the database name becomes empty instead of keeping its default.
         EXPECT_EQ(c.version, -1.0f);
         EXPECT_STREQ(c.videoGuid.CStr(), "");
         EXPECT_STREQ(c.gameDatabase.CStr(), "");
       }},
      {"comment lines and braces inside a section are skipped",
       "// top\n[COMPONENTS] // c\n// note\n}\nTEXDETAIL=2\n\nTEXDETAIL=3\n",
       [](const Config& c) { EXPECT_EQ(c.texDetail, 2); }},
  };
  // In the last row the empty line closes the section, so the later TEXDETAIL=3 is ignored and 2
  // stays.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(LoadLines(c.text));
  }
}

TEST_F(ConfigTest, AutoLaunchSection) {
  // The returned Config is dropped, because this section is stored in gAutoLaunch.
  LoadLines("[AUTOLAUNCH]\nMODE=replay\nLAUNCHTIME=30\nVCRCYCLE=1\nVCRFILE=\"a.vcr\"\nIPADDRESS=\"127.0.0.1\"\n");
  EXPECT_EQ(gAutoLaunch.GetMode(), AutoLaunch::kReplay);
  EXPECT_EQ(gAutoLaunch.GetLaunchTime(), 30.0f);
  EXPECT_TRUE(gAutoLaunch.replayCycle);
  ASSERT_EQ(gAutoLaunch.replayList.size(), 1u);
  EXPECT_EQ(gAutoLaunch.replayList[0], "a.vcr");
  EXPECT_STREQ(gAutoLaunch.serverAddress.CStr(), "127.0.0.1");
  // An unknown mode name gives 0 instead of an error.
  EXPECT_EQ(AutoLaunch::ModeFromName("nonsense"), 0);
  EXPECT_STREQ(AutoLaunch::ModeName(4), "MultiClient");
  EXPECT_FALSE(gAutoLaunch.IsActive());
  // Written back as its name and whole seconds.
  gAutoLaunch.SetLaunchTime(12.9f);
  // A fresh Config that loaded nothing still writes the section, since the values come from
  // gAutoLaunch. 12.9 is cut to 12, not rounded to 13, and the mode read as "replay" is written as
  // "Replay".
  Config c;
  ASSERT_TRUE(c.Write("out.ini"));
  EXPECT_NE(Read("out.ini").find("\n[AUTOLAUNCH]\nMODE=Replay\nLAUNCHTIME=12\n"), std::string::npos);
}

TEST_F(ConfigTest, CommandLine) {
  const struct {
    const char* line;
    const char* config;
    bool sound;
    const char* font;
  } cases[] = {
      {"", "Config.ini", true, ""},
      {"config=Other.ini sound=off", "Other.ini", false, ""},
      {"sound=On", "Config.ini", true, ""},
      {"sound=xOFFx", "Config.ini", false, ""},
      {"CONFIG=x.ini SOUND=OFF", "Config.ini", true, ""},  // options are case-sensitive
      {"msgfont=\"Two Words\" trace=2", "Config.ini", true, "Two Words"},
      {"msgfont=Plain", "Config.ini", true, "Plain"},
      {"msgfont=\"\"", "Config.ini", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Config cfg;
    // Switched on before each row, so that false can only come from that row's own option. "OFF"
    // is found in any case and even inside "xOFFx", although the option name itself must be in
    // lower case.
    gSound.soundEnabled = true;
    cfg.ReadCommandLine(c.line);
    EXPECT_STREQ(cfg.configPath.CStr(), c.config);
    EXPECT_EQ(gSound.soundEnabled, c.sound);
    EXPECT_STREQ(cfg.messageFont.CStr(), c.font);
  }
  // The trace reader still finds its option after msgfont's quoted words.
  gTrace.ReadCommandLine("msgfont=\"Two Words\" trace=2", "Log\\");
  EXPECT_EQ(gTrace.Level(), 2);
  gTrace.Close();
  // An over-long config= word is ignored rather than cut.
  Config cfg;
  cfg.ReadCommandLine(("config=" + std::string(300, 'a')).c_str());
  EXPECT_STREQ(cfg.configPath.CStr(), "Config.ini");
  // A null line must be accepted; returning from the call is all that is tested.
  cfg.ReadCommandLine(nullptr);
}

TEST_F(ConfigTest, PerUserCopyOnInjectedAnswers) {
  swtest::WriteFile(dir.Join("Config.ini"), "[COMPONENTS]\nREPLAYDIR=VCR\\\nSAVEDIR=Save\\\nGRIDSIZE=7\n");
  swtest::WriteFile(dir.Join("VCR/a.vcr"), "replay");
  swtest::WriteFile(dir.Join("Save/__CreateACar/car.ini"), "car");
  swtest::WriteFile(dir.Join("Save/x.txt"), "save");
  // Kept in a named string because the answers hold just a pointer to its characters, which has to
  // remain valid through the loads below.
  const std::string docs = dir.Join("Docs");
  Config::PlatformAnswers answers;
  // Windows XP without administrator rights is the combination that turns the per-user copy on.
  answers.windowsVersion = "Windows XP";
  answers.administrator = false;
  answers.documentsFolder = docs.c_str();
  Config::SetPlatformAnswers(answers);

  Config c;
  ASSERT_TRUE(c.Load(nullptr));
  EXPECT_TRUE(c.PerUserMode());
  EXPECT_EQ(std::string(c.configPath.CStr()), docs + "\\Stellwyn\\Config.ini");
  EXPECT_EQ(std::string(c.userDataDir.CStr()), docs + "\\Stellwyn\\");
  EXPECT_EQ(std::string(c.replayDir.CStr()), docs + "\\Stellwyn\\VCR\\");
  EXPECT_EQ(std::string(c.logDir.CStr()), "Log\\");  // not in this file
  EXPECT_EQ(c.gridSize, 7);
  // The replay and save folders are copied with their contents, the subfolder of the save folder
  // included.
  EXPECT_EQ(Read("Docs/Stellwyn/VCR/a.vcr"), "replay");
  EXPECT_EQ(Read("Docs/Stellwyn/Save/x.txt"), "save");
  EXPECT_EQ(Read("Docs/Stellwyn/Save/__CreateACar/car.ini"), "car");
  // The per-user copy was rewritten with the absolute folders; the next start uses them as read.
  const std::string rewritten = Read("Docs/Stellwyn/Config.ini");
  EXPECT_NE(rewritten.find("REPLAYDIR=" + docs + "\\Stellwyn\\VCR\\\n"), std::string::npos);
  // The file beside the program must stay as it was; only the user's copy receives the absolute
  // folders.
  EXPECT_EQ(Read("Config.ini"), "[COMPONENTS]\nREPLAYDIR=VCR\\\nSAVEDIR=Save\\\nGRIDSIZE=7\n");
  Config again;
  ASSERT_TRUE(again.Load(nullptr));
  // Written unquoted, the absolute folder comes back upper-cased; the resolver still finds it.
  EXPECT_EQ(plat::CompareNoCase(again.replayDir.CStr(), (docs + "\\Stellwyn\\VCR\\").c_str()), 0);
  EXPECT_TRUE(plat::IsDirectory(again.replayDir.CStr()));

  // Administrators and other systems keep Config.ini beside the program.
  for (auto [version, admin] : {std::pair{"Windows XP", true}, std::pair{"Windows 98", false}}) {
    SCOPED_TRACE(version);
    // Each pair breaks one of the two conditions, the rights or the system. The user's copy made
    // above still exists, and it must not be picked up.
    answers.windowsVersion = version;
    answers.administrator = admin;
    Config::SetPlatformAnswers(answers);
    Config other;
    ASSERT_TRUE(other.Load(nullptr));
    EXPECT_FALSE(other.PerUserMode());
    EXPECT_STREQ(other.configPath.CStr(), "Config.ini");
  }
}

TEST_F(ConfigTest, InstallSourcePrefix) {
  Config c;
  char path[32] = "Movies\\intro.bik";
  // Without an install source the call reports false and leaves the path alone, as the later
  // result without any doubled prefix shows.
  EXPECT_FALSE(c.PrefixInstallSource(path, sizeof path));
  // "D:" gains its closing backslash here, so the prefix can be joined directly: "D:\" and
  // "Movies\intro.bik" make 19 characters, which fit the 32-byte buffer.
  c.SetInstallFrom("D:");
  EXPECT_STREQ(c.installFrom.CStr(), "D:\\");
  EXPECT_TRUE(c.PrefixInstallSource(path, sizeof path));
  EXPECT_STREQ(path, "D:\\Movies\\intro.bik");
}

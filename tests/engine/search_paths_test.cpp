#include <cstring>

#include "engine/font.h"
#include "engine/mas.h"
#include "engine/mas_writer.h"
#include "tests/engine/engine_fixture.h"

namespace {

std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (int i = 0; i < VornEngine::SearchPathCount(); ++i) out.push_back(VornEngine::GetSearchPath(i).name);
  return out;
}

std::string ReadVia(const char* name) {
  std::vector<uint8_t> bytes;
  if (VornEngine::ReadWholeFile(name, bytes) != 0) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

using SearchPaths = EngineTest;

TEST_F(SearchPaths, TableKeepsNewestFirstWithoutDuplicates) {
  for (int i = 0; i < 34; ++i) Write(std::string("d").append(std::to_string(i)) + "/x", "");
  VornEngine::AddSearchPath("d0");
  VornEngine::AddSearchPath("D0");      // same directory in another case
  VornEngine::AddSearchPath("d0\\");    // and with the trailing backslash Config folders carry
  VornEngine::AddSearchPath("");        // ignored
  VornEngine::AddSearchPath("missing");  // not a directory
  EXPECT_EQ(Names(), std::vector<std::string>{"D0"});
  for (int i = 1; i < 33; ++i) VornEngine::AddSearchPath(std::string("d").append(std::to_string(i)).c_str());
  ASSERT_EQ(VornEngine::SearchPathCount(), 32);
  EXPECT_EQ(Names().front(), "D31");  // the 33rd (d32) was ignored
  EXPECT_EQ(Names().back(), "D0");

  VornEngine::RemoveSearchPath("not-there");
  EXPECT_EQ(VornEngine::SearchPathCount(), 32);
  VornEngine::RemoveSearchPath("d30\\");  // compared after the same normalisation
  const auto names = Names();
  ASSERT_EQ(names.size(), 31u);
  EXPECT_EQ(names[0], "D31");
  EXPECT_EQ(names[1], "D29");
  EXPECT_EQ(VornEngine::GetSearchPath(31).name[0], '\0');
}

TEST_F(SearchPaths, TemporaryPathsLeaveAndTheRestCompacts) {
  for (const char* d : {"a", "b", "c", "t1", "t2"}) Write(std::string(d) + "/x", "");
  VornEngine::AddSearchPath("a");
  VornEngine::AddTemporarySearchPath("t1");
  VornEngine::AddSearchPath("b");
  VornEngine::AddTemporarySearchPath("t2");
  VornEngine::AddSearchPath("c");
  EXPECT_EQ(VornEngine::GetSearchPath(1).flags, SearchPathEntry::kTemporary);
  VornEngine::RemoveTemporarySearchPaths();
  EXPECT_EQ(Names(), (std::vector<std::string>{"C", "B", "A"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(VornEngine::GetSearchPath(i).flags, 0u);
}

TEST_F(SearchPaths, LookupOrderNameThenPathsThenArchives) {
  // Files stored in lower and mixed case are found through upper-case names and
  // backslash paths, through the resolver.
  Write("Data/Track/grass.tga", "from-track");
  Write("Data/Other/grass.tga", "from-other");
  Write("Data/Other/only_other.txt", "other");
  Write("local.txt", "as-given");
  VornEngine::AddSearchPath("DATA\\TRACK\\");
  EXPECT_EQ(ReadVia("GRASS.TGA"), "from-track");
  VornEngine::AddSearchPath("data\\other");
  EXPECT_EQ(ReadVia("GRASS.TGA"), "from-other");  // newest path first
  EXPECT_EQ(ReadVia("LOCAL.TXT"), "as-given");

  std::vector<uint8_t> archive;
  ASSERT_TRUE(BuildMasArchive({{"ONLY_OTHER.TXT", {'m'}, false}, {"INARCHIVE.TXT", {'a', 'r'}, true}}, 0, archive, nullptr));
  WriteBytes("pack.mas", archive);
  VornMasFile* mas = nullptr;
  ASSERT_EQ(VornEngine::OpenMasArchive(&mas, "PACK.MAS"), 0);
  EXPECT_EQ(ReadVia("ONLY_OTHER.TXT"), "other");  // a directory wins over an archive
  EXPECT_EQ(ReadVia("INARCHIVE.TXT"), "ar");
  EXPECT_EQ(ReadVia("some\\dir\\INARCHIVE.TXT"), "ar");  // archives match the base name
  EXPECT_EQ(ReadVia("NOWHERE.TXT"), "<missing>");

  char name[] = "nowhere.bmp";
  EXPECT_EQ(VornEngine::BitmapExists(name), -2);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Could not locate bitmap nowhere.bmp");
  char grass[] = "grass.tga";
  EXPECT_EQ(VornEngine::BitmapExists(grass), 0);
  EXPECT_EQ(VornEngine::BitmapExists(nullptr), 0);
}

TEST_F(SearchPaths, LastErrorConvention) {
  VornEngine::SetLastEngineError(-2, "Could not locate %s %d", "thing", 7);
  int code = 0;
  char text[256] = {};
  VornEngine::GetLastEngineError(&code, text);
  EXPECT_EQ(code, -2);
  EXPECT_STREQ(text, "Could not locate thing 7");
  VornEngine::GetLastEngineError(nullptr, nullptr);  // both outputs absent: nothing happens
  const std::string longer(400, 'x');
  VornEngine::SetLastEngineError(-1, "%s", longer.c_str());
  EXPECT_EQ(std::strlen(VornEngine::LastErrorText()), 255u);
  { VornTimer constructed; }  // constructing an engine object clears it
  EXPECT_EQ(VornEngine::LastErrorCode(), 0);
  EXPECT_STREQ(VornEngine::LastErrorText(), "");
}

TEST_F(SearchPaths, FontCacheByNameWithReferences) {
  // A bitmap font whose picture is missing fails and caches nothing.
  VornFont* font = reinterpret_cast<VornFont*>(0x1);
  EXPECT_EQ(VornEngine::LoadFont(&font, "missing.bmp", 0), -1);
  EXPECT_EQ(font, reinterpret_cast<VornFont*>(0x1));  // handle written only on success
  EXPECT_NE(std::string(VornEngine::LastErrorText()), "");
  EXPECT_EQ(VornEngine::FontCount(), 0);

  VornEngine* engine = nullptr;
  ASSERT_EQ(VornEngine::Create(&engine, nullptr, 0, 0, 0), 0);
  ASSERT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0), 0) << VornEngine::LastErrorText();
  VornFont *a = nullptr, *b = nullptr, *c = nullptr;
  // A face that is not installed gets fontconfig's substitute, as a missing face is mapped.
  ASSERT_EQ(VornEngine::LoadFont(&a, "fonts\\Arial.TTF", 0), 0) << VornEngine::LastErrorText();
  EXPECT_STREQ(a->Name(), "ARIAL");
  // The key is the name without its last extension: "ARIAL" matches a cached ARIAL.
  ASSERT_EQ(VornEngine::LoadFont(&b, "arial.fnt", 0), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refs, 2);
  ASSERT_EQ(VornEngine::LoadFont(&b, "other\\ARIAL.TTF", 0), 0);  // a directory in the request
  EXPECT_EQ(a, b);
  VornEngine::FreeFont(b);
  ASSERT_EQ(VornEngine::LoadFontEx("ARIAL.TTF", 12, 700, 0xFF0000, 0, 0x1000, &c), 0);
  EXPECT_NE(c, a);  // 0x1000 always makes a new copy
  EXPECT_EQ(VornEngine::FontCount(), 2);
  EXPECT_EQ(VornEngine::FindFont("arial"), a);  // first in list order

  VornEngine::SetFontStyle("ARIAL", 0x8000FF00, 0x23, 0x41, 0x000000, 4);
  EXPECT_EQ(a->Colour(), 0x8000FF00u);
  EXPECT_EQ(a->DrawFlags(), 0x20u);
  EXPECT_EQ(a->Style(), 0x40u);
  EXPECT_EQ(a->AlphaLevel(), 8);
  VornEngine::SetFontScale("arial", 2.0f, 3.0f);
  EXPECT_EQ(a->XScale(), 2.0f);
  VornEngine::DrawFontText("ARIAL", "hi", 0, 0, nullptr, 0);
  EXPECT_EQ(a->VerticesUsed(), 12);
  VornEngine::SetFontStyle("COURIER", 1, 1, 1, 1, 1);  // not cached: nothing
  VornEngine::DrawFontText("COURIER", "x", 0, 0, nullptr, 0);

  VornEngine::FreeFont(a);
  EXPECT_EQ(VornEngine::FontCount(), 2);
  VornEngine::FreeFont(a);  // second reference gone: freed
  EXPECT_EQ(VornEngine::FontCount(), 1);
  EXPECT_EQ(VornEngine::FindFont("ARIAL"), c);
  VornEngine::FreeFontByName("Arial.ttf");
  EXPECT_EQ(VornEngine::FontCount(), 0);
}

TEST_F(SearchPaths, InitCreatesItsObjectsAndNeverFails) {
  VornEngine* engine = nullptr;
  ASSERT_EQ(VornEngine::Create(&engine, nullptr, 0, 0, 0), 0);
  EXPECT_NE(VornEngine::ActorManager(), nullptr);
  EXPECT_NE(VornEngine::DefaultTextObject(), nullptr);
  EXPECT_EQ(VornEngine::GetAdapterCount(), 1);
  EXPECT_TRUE(VornEngine::MipMapping());
  EXPECT_EQ(VornEngine::LoadVisGroups(), 0xFFFFFFFFu);
  EXPECT_EQ(VornEngine::Destroy(&engine), 0);
  EXPECT_EQ(engine, nullptr);

  // Without graphics at all, or in no-display mode, Init still succeeds.
  gfx::SetSystemAvailableForTest(false);
  ASSERT_EQ(VornEngine::Create(&engine, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(VornEngine::GetAdapterCount(), 0);
  EXPECT_EQ(VornEngine::Destroy(&engine), 0);
  gfx::SetSystemAvailableForTest(true);
  ASSERT_EQ(VornEngine::Create(&engine, nullptr, 0, 0, VornEngine::kInitNoDisplay | VornEngine::kInitTwoScreens), 0);
  EXPECT_EQ(VornEngine::GetAdapterCount(), 0);
  EXPECT_EQ(VornEngine::SpanScreens(), 1);
  EXPECT_EQ(VornEngine::Destroy(&engine), 0);
  ASSERT_EQ(VornEngine::Create(&engine, nullptr, 0, 0, VornEngine::kInitTwoScreens | VornEngine::kInitThreeScreens), 0);
  EXPECT_EQ(VornEngine::SpanScreens(), 2);
  EXPECT_EQ(VornEngine::SpanFactor(0), 0.5f);
  EXPECT_EQ(VornEngine::Destroy(&engine), 0);
}

/*
 * Builds the paint designer's catalogue, reads and writes skins, and draws the current skin into
 * the composite texture. LoadCreateACarConfig is the way in: it reads the ini, makes the
 * composite, adds the template skins, then loads the first of the player's skin files as the
 * current skin. Pictures may lie in archives, so a loading step mounts the skin's and the
 * catalogue's archives, loads, and closes them again. A load that fails empties everything and
 * remembers its circumstances, which blocks another try until they change or ForgetFailedLoad
 * runs.
 */
#include "career/create_a_car_data.h"

#include <algorithm>
#include <cstdlib>

#include "career/career_season.h"
#include "common/ascii.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/file_finder.h"
#include "common/file_name_confined.h"
#include "common/path_parts.h"
#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/engine.h"
#include "engine/font.h"
#include "frontend/options.h"
#include "frontend/shared_texts.h"
#include "platform/fs.h"
#include "presentation/composite_texture.h"
#include "race/step_probe.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

constexpr int kArgb = 8;

// Names that data gives and that become paths stay inside the data tree.
bool Confined(const char* name, const char* what) {
  if (IsConfinedFileName(name)) return true;
  SW_TRACE(1, "Paint designer: %s \"%s\" lies outside the data tree, skipped", what, name);
  return false;
}

// The skin files of `folder` by name, at most `bound`.
std::vector<std::string> FilesIn(const std::string& folder, size_t bound) {
  // The finder is one shared object, so the paths are copied out and it is reset before a caller
  // opens any of them.
  std::vector<std::string> out;
  gFileFinder.Search("*.skn", false, folder.c_str(), true);
  gFileFinder.Sort(FileFinder::kNameAscending);
  // Sorting comes before the cut at `bound`, so a folder with too many files loses the last names,
  // and the front entry is the first by name.
  for (bool more = gFileFinder.First(); more && out.size() < bound; more = gFileFinder.Next()) {
    const FileFindData* d = gFileFinder.GetFindData();
    const char* p = gFileFinder.GetPath();
    // As the configuration names the folder, so that the career's own paths compare.
    if (d && !d->is_dir && p) out.push_back(folder + p);
  }
  gFileFinder.Reset();
  return out;
}

void LoadPicture(SkinItem& item) {
  // The old picture goes first, so an item whose file is empty, refused or unreadable ends up with
  // no picture, and the drawing passes skip it.
  item.FreePicture();
  const char* file = item.File.CStr();
  if (!*file || !Confined(file, "picture")) return;
  VornBitmap* picture = nullptr;
  if (VornEngine::LoadBitmap(&picture, file, kArgb, VornBitmap::kSurface) != 0 || !picture) {
    SW_TRACE(1, "Paint designer: could not load picture %s", file);
    return;
  }
  item.picture = picture;
}

}  // namespace

CreateACarData::CreateACarData() = default;
CreateACarData::~CreateACarData() { Unload(); }

std::string CreateACarData::DesignerFolder() {
  // The parts are joined as they stand and callers append a file name directly, so each configured
  // folder has to bring its own trailing separator.
  return std::string(gConfig.seasonDir.CStr()) + gConfig.vehiclesDir.CStr() + gConfig.createACarDir.CStr();
}

std::string CreateACarData::SavedSkinsFolder() {
  return std::string(gConfig.saveDir.CStr()) + gConfig.createACarSaveDir.CStr();
}

void CreateACarData::Unload() {
  // Fonts are held by raw pointer and need freeing by hand before their entries go. Resetting the
  // composite is what makes IsLoaded false. failedLoad_ is left alone here, because
  // ForgetFailedLoad and the next attempt decide about it.
  UnmountArchives();
  currentSkin.reset();
  composite.reset();
  for (auto& f : fonts)
    if (f->font) VornEngine::FreeFont(f->font);
  fonts.clear();
  decals.clear();
  models.clear();
  skinFiles.clear();
  masFiles.clear();
}

void CreateACarData::ReadConfig(int32_t& size) {
  const std::string path = DesignerFolder() + "CreateACar.ini";
  // A missing ini is no error: `size` keeps the caller's default and the lists it would fill stay
  // empty.
  if (!plat::IsRegularFile(path.c_str())) return;
  DataFile file;
  if (!file.OpenRead(path.c_str(), true)) {
    SW_TRACE(1, "Could not open %s", path.c_str());
    return;
  }
  SkinFileLines lines(file, path.c_str());
  ConfigLine cl;
  bool noted = false;
  // One flag serves all the lists, so a file that overfills several of them is traced once.
  auto room = [&](size_t have, size_t bound) {
    if (have < bound) return true;
    if (!noted) SW_TRACE(1, "%s: more entries than the designer takes, the rest are skipped", path.c_str());
    noted = true;
    return false;
  };
  for (int kind = lines.Next(cl); kind != SkinFileLines::kEnd && kind != ConfigLine::kEndOfBlock;
       kind = lines.Next(cl)) {
    OwnedString name;
    int32_t value = 0;
    if (cl.ReadInts("COMPOSITEIMAGESIZE", &value)) {
      size = value;
    } else if (ReadSkinText(cl, "MASFILE", name)) {
      if (room(masFiles.size(), kMaxSkinArchives)) masFiles.push_back(name);
    } else if (ReadSkinText(cl, "FONT", name)) {
      // The block is read to its end before the entry is judged, so a rejected font leaves the
      // reader after its lines and not in the middle of them.
      OwnedString file_name;
      while (lines.NextInBlock(cl)) ReadSkinText(cl, "FILE", file_name);
      if (!*file_name.CStr() || !Confined(file_name.CStr(), "font") || !room(fonts.size(), kMaxCatalogueEntries))
        continue;
      VornFont* font = nullptr;
      // Drawn as textured quads, so that a word takes its own colour.
      if (VornEngine::LoadFont(&font, file_name.CStr(), VornFont::kTextured) != 0 || !font) {
        SW_TRACE(1, "Paint designer: font %s did not load: %s", file_name.CStr(), VornEngine::LastErrorText());
        continue;
      }
      auto f = std::make_unique<CreateACarFont>();
      f->Name = name;
      f->File = file_name;
      f->BaseName.Assign(WithoutExtension(file_name.CStr()).c_str());
      f->font = font;
      fonts.push_back(std::move(f));
    } else if (ReadSkinText(cl, "DECAL", name)) {
      // No picture is loaded for a catalogue decal; CopyCustomisation copies its names into a
      // skin's own item and loads the picture there. An entry without a FILE is dropped.
      auto d = std::make_unique<SkinItem>();
      d->Name = name;
      d->Type = SkinItem::kDecal;
      d->Order = kLayerDecalOrder;
      while (lines.NextInBlock(cl))
        if (!ReadSkinText(cl, "FILE", d->File)) ReadSkinText(cl, "MODEL", d->Model);
      if (*d->File.CStr() && room(decals.size(), kMaxCatalogueEntries)) decals.push_back(std::move(d));
    }
  }
}

bool CreateACarData::AddTemplate(const char* skinFile) {
  DataFile file;
  if (!skinFile || !file.OpenRead(skinFile, true)) return false;
  SkinFileLines lines(file, skinFile);
  ConfigLine cl;
  OwnedString style, model;
  for (int kind = lines.Next(cl); kind != SkinFileLines::kEnd && kind != ConfigLine::kEndOfBlock; kind = lines.Next(cl))
    if (!ReadSkinText(cl, "SKIN", style)) ReadSkinText(cl, "MODEL", model);
  if (style.IsNull() || model.IsNull()) {
    SW_TRACE(1, "Template %s lacks SKIN or MODEL, skipped", skinFile);
    return false;
  }
  CreateACarModel* entry = nullptr;
  for (auto& m : models)
    if (AsciiEqualNoCase(m->Name.CStr(), model.CStr())) entry = m.get();
  // Models are matched without case, so templates that spell a model differently share one entry,
  // under the spelling of the first one read.
  if (!entry) {
    if (models.size() >= kMaxCatalogueEntries) return false;
    models.push_back(std::make_unique<CreateACarModel>());
    entry = models.back().get();
    entry->Name = model;
  }
  if (entry->styles.size() >= kMaxCatalogueEntries) return false;
  // styles and styleFiles run in parallel: styleFiles[i] is the template of styles[i]. Push to
  // both or to neither.
  entry->styles.push_back(style);
  entry->styleFiles.emplace_back(skinFile);
  return true;
}

void CreateACarData::FindPlayerSkins() {
  // The first source that yields a file wins: the career car's skin, then "_createACar.skn" in the
  // profile folder, then everything in the saved-skins folder. The first two give a single entry.
  char path[kEscapedPathBytes] = {};
  if (gPlayerFile.Career().PlayerCarSkinPath(path, sizeof path) && plat::IsRegularFile(path)) {
    skinFiles.emplace_back(path);
    return;
  }
  char folder[kEscapedPathBytes] = {};
  if (gPlayerFile.GetFolder(folder, sizeof folder) == 0) {
    const std::string own = std::string(folder) + "_createACar.skn";
    if (plat::IsRegularFile(own.c_str())) {
      skinFiles.emplace_back(own.c_str());
      return;
    }
  }
  for (const std::string& f : FilesIn(SavedSkinsFolder(), kMaxCatalogueEntries)) skinFiles.emplace_back(f.c_str());
}

std::string CreateACarData::LoadCircumstances() const {
  std::string key = "designer:" + DesignerFolder() + "|saved:" + SavedSkinsFolder() + "|profile:";
  // `path` serves both queries, so it is appended only after a call that succeeded; a failed one
  // leaves its part of the key empty.
  char path[kEscapedPathBytes] = {};
  if (gPlayerFile.GetFolder(path, sizeof path) == 0) key += path;
  key += "|car:";
  if (gPlayerFile.Career().PlayerCarSkinPath(path, sizeof path)) key += path;
  return key;
}

bool CreateACarData::LoadCreateACarConfig() {
  if (IsLoaded()) return true;
  std::string circumstances = LoadCircumstances();
  // The key begins with "designer:" and so is never empty itself, which lets an empty failedLoad_
  // stand for no remembered failure.
  if (!failedLoad_.empty() && failedLoad_ == circumstances) return false;
  failedLoad_.clear();
  ++loadAttempts_;
  if (gGame.phase != Game::kRun) gOptions.ShowFrontEndNotice("Loading...", 0.0f, true);
  // The lists are public and can hold entries while nothing is loaded, so they are emptied before
  // being filled, or those entries would appear twice.
  Unload();
  int32_t size = kDefaultCompositeSize;
  ReadConfig(size);
  composite = std::make_unique<CompositeTexture>();
  // A zero or negative size from the ini becomes 1, so the texture is never asked for an empty
  // side.
  const int32_t side = std::max(size, 1);
  if (!composite->Create(side, side)) {
    SW_TRACE(1, "Paint designer: no %d x %d composite", side, side);
    Unload();
    failedLoad_ = std::move(circumstances);
    return false;
  }
  for (const std::string& t : FilesIn(DesignerFolder(), kMaxCatalogueEntries)) AddTemplate(t.c_str());
  FindPlayerSkins();
  // Just the front file is tried; if it cannot be read, the whole load fails even when others
  // follow. ReadConfig must have run by now, since reading a skin looks at the catalogue decals.
  if (!skinFiles.empty() && LoadSkin(skinFiles.front().CStr())) return true;
  SW_TRACE(1, "Paint designer: no skin to paint");
  Unload();
  failedLoad_ = std::move(circumstances);
  return false;
}

// The skin's archives are opened before the catalogue's; a null skin opens the catalogue's alone.
// One that is refused or fails to open is traced and the others still mount.
void CreateACarData::MountArchives(const Skin* skin) {
  UnmountArchives();
  const std::string folder = DesignerFolder();
  auto open = [&](const OwnedString& name) {
    if (!Confined(name.CStr(), "archive")) return;
    VornMasFile* mas = nullptr;
    const std::string path = folder + name.CStr();
    if (VornEngine::OpenMasArchive(&mas, path.c_str()) == 0 && mas) openArchives.push_back(mas);
    else SW_TRACE(1, "Paint designer: could not open archive %s", path.c_str());
  };
  if (skin)
    for (const OwnedString& m : skin->masFiles) open(m);
  for (const OwnedString& m : masFiles) open(m);
}

void CreateACarData::UnmountArchives() {
  for (VornMasFile* mas : openArchives) VornEngine::CloseMasArchive(mas);
  openArchives.clear();
}

void CreateACarData::LoadSkinPictures(Skin& skin) {
  MountArchives(&skin);
  for (auto& l : skin.layers) LoadPicture(*l);
  for (auto& d : skin.decals) LoadPicture(*d);
  LoadPicture(skin.alphaStamp);
  UnmountArchives();
}

void CreateACarData::LoadItemPicture(const Skin& skin, SkinItem& item) {
  MountArchives(&skin);
  LoadPicture(item);
  UnmountArchives();
}

std::unique_ptr<Skin> CreateACarData::ReadSkin(const char* path) {
  std::unique_ptr<Skin> skin = ReadSkinFile(path, decals);
  if (skin) LoadSkinPictures(*skin);
  return skin;
}

bool CreateACarData::LoadSkin(const char* path) {
  if (!path) return false;
  // A repeated load of the current file reads nothing, so changes made in memory but not yet
  // written survive it.
  if (currentSkin && AsciiEqualNoCase(currentSkin->FileName.CStr(), path)) return true;
  // The new skin is read completely before it replaces the old one, so a failed read keeps the
  // current skin.
  std::unique_ptr<Skin> skin = ReadSkin(path);
  if (!skin) return false;
  currentSkin = std::move(skin);
  // The first word of a skin is its car number; a skin without words hands over an empty one.
  SetCareerCarNumber(currentSkin->words.empty() ? "" : currentSkin->words.front()->Text.CStr());
  return true;
}

bool CreateACarData::WriteSkinFile(const char* path) {
  // The leading :: reaches the free function of the same name; without it the method would be
  // looked up instead.
  if (!currentSkin || !::WriteSkinFile(*currentSkin, path)) return false;
  // The written file may be just what an earlier load lacked, so the next load is allowed to try
  // again.
  ForgetFailedLoad();
  return true;
}

void CreateACarData::CopyCustomisation(Skin& newSkin, const Skin& oldSkin) {
  // Items pair up by index up to the shorter list: with 3 new and 5 old layers the first 3 colours
  // carry over and the rest are dropped.
  for (size_t i = 0; i < newSkin.layers.size() && i < oldSkin.layers.size(); ++i)
    newSkin.layers[i]->Colour = oldSkin.layers[i]->Colour;
  for (size_t i = 0; i < newSkin.words.size() && i < oldSkin.words.size(); ++i) {
    newSkin.words[i]->Text = oldSkin.words[i]->Text;
    newSkin.words[i]->Font = oldSkin.words[i]->Font;
    newSkin.words[i]->Colour = oldSkin.words[i]->Colour;
  }
  bool mounted = false;
  for (size_t i = 0; i < newSkin.decals.size() && i < oldSkin.decals.size(); ++i) {
    if (oldSkin.decals[i]->Type != SkinItem::kDecal) continue;
    // The decal is looked up again by name under the new skin's model, because its file belongs to
    // one model. With no match the new skin keeps the decal it came with.
    const SkinItem* d = FindDecal(oldSkin.decals[i]->Name.CStr(), newSkin.Model.CStr());
    if (!d) continue;
    SkinItem& item = *newSkin.decals[i];
    item.Name = d->Name;
    item.File = d->File;
    item.Model = d->Model;
    // Archives are mounted at the first decal that needs them, so a copy without catalogue decals
    // opens none.
    if (!mounted) MountArchives(&newSkin);
    mounted = true;
    LoadPicture(item);
  }
  if (mounted) UnmountArchives();
}

int32_t CreateACarData::MaxOrder() const {
  if (!currentSkin) return 0;
  // Starting at 0 gives even an empty skin one pass, while an item with a negative order falls in
  // no pass and is not drawn.
  int32_t top = 0;
  for (const auto& l : currentSkin->layers) top = std::max(top, l->Order);
  for (const auto& d : currentSkin->decals) top = std::max(top, d->Order);
  for (const auto& w : currentSkin->words) top = std::max(top, w->Order);
  return top;
}

const CreateACarFont* CreateACarData::FindFont(const char* name) const {
  if (!name) return nullptr;
  for (const auto& f : fonts)
    if (AsciiEqualNoCase(f->Name.CStr(), name)) return f.get();
  return nullptr;
}

const char* CreateACarData::FontBaseName(const char* font) const {
  const CreateACarFont* f = FindFont(font);
  return f ? f->BaseName.CStr() : nullptr;
}

SkinItem* CreateACarData::FindDecal(const char* name, const char* model) {
  if (!name || !model) return nullptr;
  for (auto& d : decals)
    if (AsciiEqualNoCase(d->Name.CStr(), name) && AsciiEqualNoCase(d->Model.CStr(), model)) return d.get();
  return nullptr;
}

const CreateACarModel* CreateACarData::FindModel(const char* name) const {
  if (!name) return nullptr;
  for (const auto& m : models)
    if (AsciiEqualNoCase(m->Name.CStr(), name)) return m.get();
  return nullptr;
}

bool CreateACarData::BuildCompositeLayers() {
  if (!currentSkin || !composite) return false;
  Skin& skin = *currentSkin;
  // LoadSkinPictures closes the archives when it finishes, so mounting them for the drawing has to
  // come after it.
  LoadSkinPictures(skin);
  MountArchives(&skin);
  const int32_t passes = MaxOrder();
  // Within a pass layers come first, then decals, then words. A decal of order 2 is drawn after a
  // layer of order 2 but before a layer of order 3.
  for (int32_t pass = 0; pass <= passes; ++pass) {
    for (const auto& l : skin.layers)
      if (l->Order == pass && l->picture) composite->DrawLayer(l->picture, static_cast<uint32_t>(l->Colour));
    for (const auto& d : skin.decals)
      if (d->Order == pass && d->picture) composite->DrawLayer(d->picture, static_cast<uint32_t>(d->Colour));
    for (const auto& w : skin.words) {
      // The font is looked up just for words of this pass; a word whose font is not in the
      // catalogue is left out without failing the build.
      const CreateACarFont* f = w->Order == pass ? FindFont(w->Font.CStr()) : nullptr;
      if (f)
        composite->DrawWord(w->Text.CStr(), f->BaseName.CStr(), static_cast<uint32_t>(w->Colour), w->PosX, w->PosY,
                            w->SizeX, w->SizeY, w->Orientation);
    }
  }
  const bool ok = composite->CopyTo(skin.alphaStamp.picture, false);
  UnmountArchives();
  return ok;
}

bool CreateACarData::BuildCompositeAndSave(const char* path) {
  if (!composite || !currentSkin || !path) return false;
  if (!BuildCompositeLayers()) return false;
  return composite->SaveTga(path, currentSkin->alphaStamp.picture, false);
}

bool CreateACarData::WriteAndCompose(bool saveTga, const char* path) {
  if (!currentSkin) return false;
  const std::string target = path ? path : currentSkin->FileName.CStr();
  bool ok = WriteSkinFile(target.c_str());
  // The build stands left of the && so that it runs even when the write failed; the result is
  // still false then.
  if (!saveTga) return BuildCompositeLayers() && ok;
  // The save folder is made first because the saved-skins folder lies inside it.
  plat::MakeDir(gConfig.saveDir.CStr());
  const std::string folder = SavedSkinsFolder();
  plat::MakeDir(folder.c_str());
  return BuildCompositeAndSave((folder + "_createACar.tga").c_str()) && ok;
}

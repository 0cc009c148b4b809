// The paint designer's one data object: the catalogue read from "CreateACar.ini"
// and the template skins of the designer folder (models with their styles, fonts,
// decals, archives), the player's skin files, the current skin and the composite
// texture it is drawn into. Made empty at start-up; loaded on first use; the
// composite's presence means loaded.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "career/skin_file.h"
#include "common/owned_string.h"

class CompositeTexture;
class VornFont;
class VornMasFile;

struct CreateACarModel {
  OwnedString Name;
  std::vector<OwnedString> styles;
  std::vector<OwnedString> styleFiles;  // the template skin of each style
};

struct CreateACarFont {
  OwnedString Name;  // as "FONT" gives it
  OwnedString File;
  OwnedString BaseName;  // File without its extension: the engine's font name
  VornFont* font = nullptr;
};

// Bounds of the catalogue.
inline constexpr size_t kMaxCatalogueEntries = 256;  // fonts, decals, models, styles per model, templates
inline constexpr int32_t kDefaultCompositeSize = 512;

class CreateACarData {
 public:
  CreateACarData();
  ~CreateACarData();
  CreateACarData(const CreateACarData&) = delete;
  CreateACarData& operator=(const CreateACarData&) = delete;

  // Loads the catalogue, makes the composite and loads the player's first skin;
  // true at once when loaded. A failure leaves everything unloaded.
  bool LoadCreateACarConfig();
  void Unload();
  // The next load is tried even if nothing it looks at changed since it last
  // failed: for whatever writes, renames or deletes a skin file.
  void ForgetFailedLoad() { failedLoad_.clear(); }
  // Loads begun since start-up (tests count them).
  int64_t LoadAttempts() const { return loadAttempts_; }
  bool IsLoaded() const { return composite != nullptr; }

  // Opens `skin`'s archives and the catalogue's (designer folder + name); closes
  // what was open first.
  void MountArchives(const Skin* skin);
  void UnmountArchives();
  // Adds a template skin ("SKIN" and "MODEL" both needed) to the models.
  bool AddTemplate(const char* skinFile);

  // Reads `path` as a skin with its pictures; null when it cannot be opened.
  std::unique_ptr<Skin> ReadSkin(const char* path);
  // True at once when `path` is the current skin's file (without case); else reads
  // it, makes it current and hands its number to the front end.
  bool LoadSkin(const char* path);
  // The current skin to `path`; false without one or when the write failed.
  bool WriteSkinFile(const char* path);
  // (Re)loads every picture of `skin` from its files, inside its archives.
  void LoadSkinPictures(Skin& skin);
  // One item's picture (again), inside `skin`'s archives.
  void LoadItemPicture(const Skin& skin, SkinItem& item);
  // Colours, word texts, fonts and catalogue decals of `oldSkin` onto `newSkin`.
  void CopyCustomisation(Skin& newSkin, const Skin& oldSkin);
  int32_t MaxOrder() const;
  // The catalogue font's BaseName ("" when it has none); null when no font has that name.
  const char* FontBaseName(const char* font) const;
  const CreateACarFont* FindFont(const char* name) const;
  SkinItem* FindDecal(const char* name, const char* model);
  const CreateACarModel* FindModel(const char* name) const;
  // Every pass of the current skin into the composite, then the alpha stamp.
  bool BuildCompositeLayers();
  bool BuildCompositeAndSave(const char* path);
  // The skin written to `path` (its own file when null), then composed, and with
  // `saveTga` saved as "_createACar.tga" in the saved-skins folder.
  bool WriteAndCompose(bool saveTga, const char* path);
  // The designer and saved-skins folders as the configuration names them.
  static std::string DesignerFolder();
  static std::string SavedSkinsFolder();

  std::vector<std::unique_ptr<CreateACarModel>> models;
  std::vector<std::unique_ptr<CreateACarFont>> fonts;
  std::vector<std::unique_ptr<SkinItem>> decals;
  std::vector<OwnedString> skinFiles;
  std::vector<OwnedString> masFiles;
  std::vector<VornMasFile*> openArchives;
  std::unique_ptr<Skin> currentSkin;
  std::unique_ptr<CompositeTexture> composite;

 private:
  void ReadConfig(int32_t& size);
  void FindPlayerSkins();
  // What a load depends on besides the files themselves: the folders, the profile
  // and the career car whose skin it would take.
  std::string LoadCircumstances() const;

  // The pages ask every frame; a load that failed is tried again only once its
  // circumstances change or it is forgotten. Empty: no failed load remembered.
  std::string failedLoad_;
  int64_t loadAttempts_ = 0;
};

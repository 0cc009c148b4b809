// The paint designer as the front end's paint pages, the career and the car
// graphics use it: one global facade over the designer's data object. Every call
// loads the designer first when it is not loaded; without a current skin queries
// answer null, 0 or -1 and setters answer false.
#pragma once
#include <cstdint>
#include <memory>

class CreateACarData;
class VornBitmap;

class CreateACar {
 public:
  CreateACar();
  ~CreateACar();
  CreateACar(const CreateACar&) = delete;
  CreateACar& operator=(const CreateACar&) = delete;

  // The data object, loaded first when it is not.
  CreateACarData& Data();
  // The data object as it stands (tests, the reset).
  CreateACarData& Raw() { return *data_; }

  bool Load();
  void Unload();
  // A load that failed is not tried again until what it looks at changes (the
  // profile, the career car, the folders) or this is called: by whatever puts a
  // skin file in place or moves one.
  void ForgetFailedLoad();
  bool LoadSkin(const char* path);
  // The current skin to its own file, then composed.
  bool BuildComposite();
  // The current skin to `path` (its own file when null; its FileName stays),
  // composed and saved as "_createACar.tga" in the saved-skins folder.
  bool BuildCompositeFile(const char* path);

  int32_t ModelCount();
  const char* ModelName(int32_t n);
  int32_t StyleCount();
  const char* StyleName(int32_t n);
  static constexpr int32_t kNumberCount = 107;
  int32_t NumberCount();
  // Car number n as text in one shared buffer; null outside 0..NumberCount() - 1.
  const char* NumberText(int32_t n);
  int32_t DecalCount();
  const char* DecalName(int32_t n);
  int32_t FontCount();
  const char* FontName(int32_t n);
  const char* FontBaseName(const char* font);

  bool HasSkin();
  const char* SkinModel();
  const char* SkinName();
  const char* GetWordText();
  const char* GetWordFont();
  const char* GetDecalName();
  int32_t LayerCount();
  int32_t GetLayerColor(int32_t n);
  int32_t GetWordColor(int32_t n);
  // The composite's finished picture; null without a composite.
  VornBitmap* CompositeTexture();

  bool SelectModel(const char* model);
  bool SelectStyle(const char* style);
  bool SetWordText(const char* text);
  bool SetWordFont(const char* font);
  bool SetDecal(const char* name);
  bool SetLayerColor(int32_t n, int32_t colour);
  bool SetWordColor(int32_t n, int32_t colour);
  bool SetSponsorStamp(const char* file, int32_t location);
  void ClearSponsorStamps();
  const char* SponsorStampFile(int32_t location);

 private:
  // The style of the named catalogue model read from its template, with the
  // current skin's customisation and file name, made current.
  bool SwitchTo(const char* model, const char* style);

  std::unique_ptr<CreateACarData> data_;
  char number_[16] = {};
};

extern CreateACar gCreateACar;

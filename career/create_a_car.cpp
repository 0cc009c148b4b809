/*
 * Gives the paint designer's callers one object through which to list models, styles, decals and
 * fonts and to edit the current skin. Nearly every call goes through Data(), which asks for the
 * configuration to be loaded, and then works on the one CreateACarData held here. Edits change the
 * current skin in memory; BuildComposite or BuildCompositeFile is called separately to compose the
 * picture. Most returned texts point into the loaded data or the skin, so they last only as long
 * as the object that holds them.
 */
#include "career/create_a_car.h"

#include <cstdio>

#include "career/create_a_car_data.h"
#include "common/ascii.h"
#include "common/file_name_confined.h"
#include "common/trace.h"
#include "presentation/composite_texture.h"
#include "race/step_probe.h"

// Constructing this global creates an empty data object only; loading waits for the first call
// that needs it.
CreateACar gCreateACar;

namespace {

template <typename T>
T* At(std::vector<T>& list, int32_t n) {
  // The sign is tested before the cast, as a negative n would turn into a huge unsigned index. Out
  // of range gives null, which callers turn into their own "none" value.
  return n >= 0 && static_cast<size_t>(n) < list.size() ? &list[static_cast<size_t>(n)] : nullptr;
}
template <typename T>
T* At(std::vector<std::unique_ptr<T>>& list, int32_t n) {
  // The list keeps ownership; the pointer is good until the element is removed.
  return n >= 0 && static_cast<size_t>(n) < list.size() ? list[static_cast<size_t>(n)].get() : nullptr;
}
int32_t Count(size_t n) { return static_cast<int32_t>(n); }

// The car numbers below 7 are the classic ones; then 100 .. 199.
constexpr int kLowNumbers[7] = {53, 56, 63, 64, 82, 83, 86};

}  // namespace

CreateACar::CreateACar() : data_(std::make_unique<CreateACarData>()) {}
// Defined here because destroying the unique_ptr needs the complete CreateACarData type.
CreateACar::~CreateACar() = default;

// The reference comes back even when loading fails, so callers test currentSkin, IsLoaded() or the
// list sizes before using the contents.
CreateACarData& CreateACar::Data() {
  data_->LoadCreateACarConfig();
  return *data_;
}

bool CreateACar::Load() { return Data().IsLoaded(); }

void CreateACar::Unload() {
  // Uses data_ directly, since Data() would start a load just to unload it.
  if (data_->IsLoaded()) data_->Unload();
  // The device, the tree or the profile may differ at the next load.
  data_->ForgetFailedLoad();
}

void CreateACar::ForgetFailedLoad() { data_->ForgetFailedLoad(); }

bool CreateACar::LoadSkin(const char* path) {
  race::NoteStep("CreateACar::LoadSkin");
  CreateACarData& d = Data();
  return d.IsLoaded() && d.LoadSkin(path);
}

bool CreateACar::BuildComposite() {
  race::NoteStep("CreateACar::BuildComposite");
  return Data().WriteAndCompose(false, nullptr);
}

bool CreateACar::BuildCompositeFile(const char* path) {
  race::NoteStep("CreateACar::BuildCompositeFile");
  return Data().WriteAndCompose(true, path);
}

int32_t CreateACar::ModelCount() { return Count(Data().models.size()); }

const char* CreateACar::ModelName(int32_t n) {
  const CreateACarModel* m = At(Data().models, n);
  return m ? m->Name.CStr() : nullptr;
}

// Styles belong to a model, so the count is that of the current skin's model, and 0 without a skin
// or when its model is not listed.
int32_t CreateACar::StyleCount() {
  CreateACarData& d = Data();
  const CreateACarModel* m = d.currentSkin ? d.FindModel(d.currentSkin->Model.CStr()) : nullptr;
  return m ? Count(m->styles.size()) : 0;
}

const char* CreateACar::StyleName(int32_t n) {
  CreateACarData& d = Data();
  const CreateACarModel* m = d.currentSkin ? d.FindModel(d.currentSkin->Model.CStr()) : nullptr;
  if (!m || n < 0 || static_cast<size_t>(n) >= m->styles.size()) return nullptr;
  return m->styles[static_cast<size_t>(n)].CStr();
}

int32_t CreateACar::NumberCount() {
  Data();
  return kNumberCount;
}

// Indexes 0 to 6 read the table and later ones add 93: 0 gives 53, 6 gives 86, 7 gives 100 and 106
// gives 199. The text sits in a member buffer that the next call overwrites.
const char* CreateACar::NumberText(int32_t n) {
  Data();
  if (n < 0 || n >= kNumberCount) return nullptr;
  std::snprintf(number_, sizeof number_, "%d", n < 7 ? kLowNumbers[n] : static_cast<int>(n) + 93);
  return number_;
}

int32_t CreateACar::DecalCount() {
  CreateACarData& d = Data();
  if (!d.currentSkin) return 0;
  int32_t count = 0;
  // Adds 1 for each decal made for the skin's model. DecalName uses the same test, so its indexes
  // run from 0 to this count less 1.
  for (const auto& decal : d.decals) count += AsciiEqualNoCase(decal->Model.CStr(), d.currentSkin->Model.CStr());
  return count;
}

const char* CreateACar::DecalName(int32_t n) {
  CreateACarData& d = Data();
  if (!d.currentSkin || n < 0) return nullptr;
  for (const auto& decal : d.decals)
    if (AsciiEqualNoCase(decal->Model.CStr(), d.currentSkin->Model.CStr()) && n-- == 0) return decal->Name.CStr();
  return nullptr;
}

int32_t CreateACar::FontCount() { return Count(Data().fonts.size()); }

const char* CreateACar::FontName(int32_t n) {
  const CreateACarFont* f = At(Data().fonts, n);
  return f ? f->Name.CStr() : nullptr;
}

const char* CreateACar::FontBaseName(const char* font) { return Data().FontBaseName(font); }

bool CreateACar::HasSkin() { return Data().currentSkin != nullptr; }

const char* CreateACar::SkinModel() {
  CreateACarData& d = Data();
  return d.currentSkin ? d.currentSkin->Model.CStr() : nullptr;
}

const char* CreateACar::SkinName() {
  CreateACarData& d = Data();
  return d.currentSkin ? d.currentSkin->SkinName.CStr() : nullptr;
}

const char* CreateACar::GetWordText() {
  CreateACarData& d = Data();
  // The first word stands for all of them, as SetWordText and SetWordFont write the same value to
  // every word.
  return d.currentSkin && !d.currentSkin->words.empty() ? d.currentSkin->words.front()->Text.CStr() : nullptr;
}

const char* CreateACar::GetWordFont() {
  CreateACarData& d = Data();
  return d.currentSkin && !d.currentSkin->words.empty() ? d.currentSkin->words.front()->Font.CStr() : nullptr;
}

const char* CreateACar::GetDecalName() {
  CreateACarData& d = Data();
  if (!d.currentSkin) return nullptr;
  // Sponsor stamps share this list, so the type has to be checked; the first plain decal is the
  // one SetDecal replaces.
  for (const auto& item : d.currentSkin->decals)
    if (item->Type == SkinItem::kDecal) return item->Name.CStr();
  return nullptr;
}

int32_t CreateACar::LayerCount() {
  CreateACarData& d = Data();
  return d.currentSkin ? Count(d.currentSkin->layers.size()) : 0;
}

int32_t CreateACar::GetLayerColor(int32_t n) {
  CreateACarData& d = Data();
  const SkinItem* l = d.currentSkin ? At(d.currentSkin->layers, n) : nullptr;
  return l ? l->Colour : -1;
}

int32_t CreateACar::GetWordColor(int32_t n) {
  CreateACarData& d = Data();
  const SkinWord* w = d.currentSkin ? At(d.currentSkin->words, n) : nullptr;
  return w ? w->Colour : -1;
}

VornBitmap* CreateACar::CompositeTexture() {
  CreateACarData& d = Data();
  return d.composite ? d.composite->GetTexture() : nullptr;
}

// Builds the new skin completely before replacing the old one, so a failure at any step leaves the
// current skin as it was. It reads data_ directly because its callers have already gone through
// Data().
bool CreateACar::SwitchTo(const char* model, const char* style) {
  CreateACarData& d = *data_;
  const CreateACarModel* m = d.FindModel(model);
  if (!m || !style || !d.currentSkin) return false;
  for (size_t i = 0; i < m->styles.size(); ++i) {
    if (!AsciiEqualNoCase(m->styles[i].CStr(), style)) continue;
    // styleFiles runs parallel to styles: the same index gives a style's name and its file.
    std::unique_ptr<Skin> skin = d.ReadSkin(m->styleFiles[i].CStr());
    if (!skin) return false;
    // The customisation and the file name are taken from the old skin before the move below
    // destroys it.
    d.CopyCustomisation(*skin, *d.currentSkin);
    skin->FileName = d.currentSkin->FileName;
    d.currentSkin = std::move(skin);
    return true;
  }
  SW_TRACE(2, "Paint designer: model %s has no style %s", model, style);
  return false;
}

// Keeps the style name across models, so it succeeds only when the new model has a style of that
// name. Choosing the model already in use returns false and changes nothing.
bool CreateACar::SelectModel(const char* model) {
  CreateACarData& d = Data();
  if (!d.currentSkin || !model || AsciiEqualNoCase(d.currentSkin->Model.CStr(), model)) return false;
  // Copied because a successful SwitchTo destroys the skin that owns the text.
  const std::string style = d.currentSkin->SkinName.CStr();
  return SwitchTo(model, style.c_str());
}

bool CreateACar::SelectStyle(const char* style) {
  race::NoteStep("CreateACar::SelectStyle");
  CreateACarData& d = Data();
  if (!d.currentSkin) return false;
  const std::string model = d.currentSkin->Model.CStr();
  return SwitchTo(model.c_str(), style);
}

// The result is false even after the words were changed, so it says nothing about success.
bool CreateACar::SetWordText(const char* text) {
  CreateACarData& d = Data();
  if (d.currentSkin && text)
    for (auto& w : d.currentSkin->words) w->Text.Assign(text);
  return false;
}

bool CreateACar::SetWordFont(const char* font) {
  CreateACarData& d = Data();
  if (d.currentSkin && font)
    for (auto& w : d.currentSkin->words) w->Font.Assign(font);
  return false;
}

bool CreateACar::SetDecal(const char* name) {
  CreateACarData& d = Data();
  if (!d.currentSkin) return false;
  // The name is looked up together with the skin's model, so a decal made for another model is not
  // meant to match.
  SkinItem* decal = d.FindDecal(name, d.currentSkin->Model.CStr());
  if (!decal) return false;
  for (auto& item : d.currentSkin->decals) {
    if (item->Type != SkinItem::kDecal) continue;
    item->TakeFrom(*decal);
    return true;
  }
  return false;
}

bool CreateACar::SetLayerColor(int32_t n, int32_t colour) {
  CreateACarData& d = Data();
  SkinItem* l = d.currentSkin ? At(d.currentSkin->layers, n) : nullptr;
  if (!l) return false;
  l->Colour = colour;
  return true;
}

bool CreateACar::SetWordColor(int32_t n, int32_t colour) {
  CreateACarData& d = Data();
  SkinWord* w = d.currentSkin ? At(d.currentSkin->words, n) : nullptr;
  if (!w) return false;
  w->Colour = colour;
  // The number's shadow word follows its face.
  if (n == 0)
    if (SkinWord* second = At(d.currentSkin->words, 1)) second->Colour = colour;
  return true;
}

// Each location holds one stamp. A stamp already there gets the new file and keeps its place in
// the drawing list; otherwise a new item is added.
bool CreateACar::SetSponsorStamp(const char* file, int32_t location) {
  race::NoteStep("CreateACar::SetSponsorStamp", location);
  CreateACarData& d = Data();
  if (!d.currentSkin || !file || location < 0 || location >= kSponsorLocations) return false;
  // Checked before the name is stored or its picture loaded, so a refused name leaves the earlier
  // stamp in place.
  if (!IsConfinedFileName(file)) {
    SW_TRACE(1, "Paint designer: sponsor stamp \"%s\" lies outside the data tree, skipped", file);
    return false;
  }
  Skin& skin = *d.currentSkin;
  for (auto& item : skin.decals) {
    if (item->Type != SkinItem::kSponsor || item->Location != location) continue;
    item->File.Assign(file);
    d.LoadItemPicture(skin, *item);
    return true;
  }
  auto item = std::make_unique<SkinItem>();
  item->Type = SkinItem::kSponsor;
  item->File.Assign(file);
  item->Location = static_cast<int16_t>(location);
  // One above the highest order in use, so the new stamp does not share an order with an existing
  // item.
  item->Order = d.MaxOrder() + 1;
  d.LoadItemPicture(skin, *item);
  skin.decals.push_back(std::move(item));
  return true;
}

void CreateACar::ClearSponsorStamps() {
  race::NoteStep("CreateACar::ClearSponsorStamps");
  CreateACarData& d = Data();
  if (!d.currentSkin) return;
  auto& list = d.currentSkin->decals;
  // Erasing destroys the items, so texts returned earlier by SponsorStampFile are no longer valid;
  // other decals stay in their order.
  std::erase_if(list, [](const std::unique_ptr<SkinItem>& item) { return item->Type == SkinItem::kSponsor; });
}

const char* CreateACar::SponsorStampFile(int32_t location) {
  CreateACarData& d = Data();
  if (!d.currentSkin) return nullptr;
  for (const auto& item : d.currentSkin->decals)
    if (item->Type == SkinItem::kSponsor && item->Location == location) return item->File.CStr();
  return nullptr;
}

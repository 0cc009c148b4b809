/*
 * Fills scrolling lists from the vehicle list, the profiles on disk, the track scenes and the game
 * database, and keeps them in step with the profile or the season. In the first three lists a
 * press writes the selected item's key to its target, and AfterUpdate searches for the matching
 * item again when the profile no longer agrees with the selection. Fonts are set from the hovered
 * and selected indexes, so those indexes must be current before an item is restyled. The event
 * list works differently: a press only toggles an item, and the season's events are rewritten when
 * the page is left.
 */
#include "frontend/screens/scroll_lists.h"

#include <cstring>
#include <vector>

#include "audio/sound.h"
#include "career/championship.h"
#include "common/ascii.h"
#include "common/file_finder.h"
#include "common/key_tree.h"
#include "common/trace.h"
#include "frontend/attribute_set.h"
#include "frontend/options_app.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/list_sort.h"
#include "frontend/screens/pickers.h"
#include "frontend/surfaces.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {

constexpr size_t kTextChars = 256;
constexpr int32_t kItemPadding = 8;
// Bounds the walk over the game database's lists.
constexpr int32_t kMaxSeasonEvents = 512;

// Gives 0 without an owner or a label; the item then has just the padding as its height.
int32_t LabelHeight(const BaseGizmo& box, const char* font, const char* label) {
  int32_t w = 0, h = 0;
  if (box.owner && label && *label) box.owner->MeasureText(font, label, &w, &h);
  return h;
}

// Index 1 means the second font, 2 the third and anything else the first. A box without that font
// falls back to its owner's current font, and the result is never null.
const char* ItemFont(const BaseGizmo& box, int32_t i) {
  const char* font = i == 1 ? box.GetFont2Name() : i == 2 ? box.GetFont3Name() : box.GetFont1Name();
  if ((!font || !*font) && box.owner) font = box.owner->GetCurrentFontName();
  return font ? font : "";
}

}  // namespace

// ---- The three application lists ----

ListTextItem* AppListBox::AddTextItem(const char* label, const char* sort_text, int32_t alignment_) {
  // The label is stored beside the item text because the two differ: the item text holds the sort
  // text, while the lists compare the label with the profile or write it there.
  auto* item = new ListTextItem(this);
  const char* font = ItemFont(*this, 0);
  item->font.Assign(font);
  item->caption.Assign(label);
  item->label.Assign(label);
  item->SetItemText(sort_text);
  item->alignment = alignment_;
  item->width = pointX[5] - pointX[4];
  // A label 14 units high gives an item 22 high.
  item->height = LabelHeight(*this, font, label) + kItemPadding;
  AddItem(item, true);
  return item;
}

// Sorting changes the index of an item, so the Fill methods sort before anything is selected by
// index.
void AppListBox::SortItems() { items.Sort(ScrollItemPrecedes); }

ListTextItem* AppListBox::ItemAt(int32_t i) const { return static_cast<ListTextItem*>(GetItem(i)); }

bool AppListBox::Select(int32_t i) {
  if (!ItemAt(i)) return false;
  selectedItem = i;
  return true;
}

// Hover is tested first, so an item that is both hovered and selected shows the hovered font. The
// test for i >= 0 keeps an index of -1 from matching "none hovered".
const char* AppListBox::FontOf(int32_t i) const {
  if (i >= 0 && i == firstIndex) return ItemFont(*this, 1);
  if (i >= 0 && i == secondIndex) return ItemFont(*this, 2);
  return ItemFont(*this, 0);
}

void AppListBox::SetItemFont(int32_t i, const char* font) {
  if (ListTextItem* item = ItemAt(i); item && std::strcmp(item->font.CStr(), font) != 0) item->font.Assign(font);
}

int32_t AppListBox::OnMouseLeave() {
  AppScrollBox::OnMouseLeave();
  // firstIndex is cleared before FontOf is asked, otherwise it would answer with the hovered font
  // again. An item that is also selected returns to the selected font.
  const int32_t old = firstIndex;
  firstIndex = -1;
  SetItemFont(old, FontOf(old));
  return 0;
}

// Both indexes are moved on first, then the old and the new items are restyled. When the selection
// goes from 2 to 5 and the mouse leaves item 3, items 2, 3 and 5 are visited, and the -1 finds no
// item.
int32_t AppListBox::AfterUpdate() {
  const int32_t old_selected = secondIndex, old_hovered = firstIndex;
  secondIndex = selectedItem;
  firstIndex = hovering ? hoveredItem : -1;
  for (int32_t i : {old_selected, old_hovered, secondIndex, firstIndex}) SetItemFont(i, FontOf(i));
  return 0;
}

// ---- Driver list ----

std::string DriverScrollList::SortText(const VehicleEntry& v) {
  // The series letter comes first, so drivers group by series; within a series the part of the
  // description after the comma counts before the part in front of it.
  std::string before, after;
  SplitAtComma(v.description, &before, &after);
  return std::string(VehicleSeriesLetter(v)) + after + before;
}

void DriverScrollList::Fill() {
  items.DeleteAll();
  for (const VehicleEntry* v : AllowedVehicles()) {
    ListTextItem* item = AddTextItem(v->description, SortText(*v).c_str(), 0);
    item->key.Assign(v->file.CStr());
    // Copies at most one character; the zeroed second byte of the array stays as the terminator.
    std::strncpy(item->series, VehicleSeriesLetter(*v), sizeof item->series - 1);
  }
  // Sorted and laid out before the profile's vehicle is looked up, as the selection is an index
  // into the sorted items.
  SortItems();
  Layout();
  SelectProfileVehicle();
}

int32_t DriverScrollList::Init() {
  AppListBox::Init();
  Fill();
  return 0;
}

// Takes the first item whose file matches without regard to case. When none matches, the selection
// stays as it was.
void DriverScrollList::SelectProfileVehicle() {
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (AsciiEqualNoCase(ItemAt(i)->key.CStr(), gPlayerFile.vehicleFile.Get())) {
      Select(i);
      return;
    }
}

int32_t DriverScrollList::PressHook() {
  const ListTextItem* item = ItemAt(selectedItem);
  // The press counts only when the mouse is on the selected item itself; elsewhere in the box it
  // must not write to the profile.
  if (!hovering || hoveredItem != selectedItem || !item) return 0;
  gPlayerFile.vehicleFile.Set(item->key.CStr());
  gPlayerFile.driverName.Set(item->label.CStr());
  return 0;
}

// Follows a vehicle that was changed outside this list. The base class has set the fonts by then,
// so a selection made here shows at the next update.
int32_t DriverScrollList::AfterUpdate() {
  AppListBox::AfterUpdate();
  const ListTextItem* item = ItemAt(selectedItem);
  if (!item || !AsciiEqualNoCase(item->key.CStr(), gPlayerFile.vehicleFile.Get())) SelectProfileVehicle();
  return 0;
}

// ---- Profile list ----

void ProfileScrollList::Fill() {
  items.DeleteAll();
  for (const FoundProfile& p : FindProfiles(FileFinder::kNameAscending)) {
    std::string sort_text = p.name;
    // The sort text is upper-cased so that the order does not depend on the case of the names; the
    // label keeps its spelling.
    for (char& c : sort_text) c = AsciiToUpper(c);
    AddTextItem(p.shown.c_str(), sort_text.c_str(), 0)->key.Assign(p.path.c_str());
  }
  SortItems();
  Layout();
}

int32_t ProfileScrollList::Init() {
  AppListBox::Init();
  Fill();
  return 0;
}

int32_t ProfileScrollList::PressHook() {
  const ListTextItem* item = ItemAt(selectedItem);
  if (!hovering || hoveredItem != selectedItem || !item) return 0;
  // The profile in use is saved before another replaces it in gPlayerFile, or its unsaved changes
  // would be lost.
  gPlayerFile.Save();
  // The listed path, never one rebuilt from the shown name.
  if (gPlayerFile.LoadFromPath(item->key.CStr()) != 0) SW_TRACE(1, "Profile %.200s did not load", item->key.CStr());
  // The volume is a setting of the profile, so it has to be passed on to the sound system after a
  // load.
  gSound.SetMusicVolume(gPlayerFile.musicVolume.value);
  return 0;
}

void ProfileScrollList::OnPageLeave() { gPlayerFile.Save(); }

int32_t ProfileScrollList::AfterUpdate() {
  AppListBox::AfterUpdate();
  char name[kTextChars];
  gPlayerFile.GetPlayerName(name, sizeof name);
  const ListTextItem* item = ItemAt(selectedItem);
  // An exact match ends the work early. The search below ignores case, so a player name that
  // differs from the label only in case still finds its item.
  if (item && std::strcmp(item->label.CStr(), name) == 0) return 0;
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (AsciiEqualNoCase(ItemAt(i)->label.CStr(), name)) {
      Select(i);
      break;
    }
  return 0;
}

// ---- Track list ----

void TrackScrollList::Fill() {
  items.DeleteAll();
  for (const TrackScene& t : ListTrackScenes()) {
    ListTextItem* item = AddTextItem(t.track.c_str(), t.track.c_str(), 1);
    item->key.Assign(t.scene.c_str());
    item->roadCourse = t.roadCourse ? 1 : 0;
  }
  SortItems();
  Layout();
}

int32_t TrackScrollList::Init() {
  AppListBox::Init();
  Fill();
  return 0;
}

// The profile stores a scene while the items are labelled by track, so the scene is first turned
// into its track's name. The weather rule is applied here as well, because a track chosen by the
// profile never passes through PressHook.
void TrackScrollList::SelectProfileTrack() {
  const std::string track = SceneTrackName(gPlayerFile.sceneDescription.Get());
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (AsciiEqualNoCase(ItemAt(i)->label.CStr(), track.c_str())) {
      Select(i);
      ApplyTrackWeatherRule(ItemAt(i)->roadCourse != 0);
      return;
    }
}

int32_t TrackScrollList::PressHook() {
  const ListTextItem* item = ItemAt(selectedItem);
  if (!hovering || hoveredItem != selectedItem || !item) return 0;
  // The weather rule follows only a scene that was found. The list is hidden in either case, but a
  // press beside the selected item has already returned and leaves it open.
  if (gSceneList.SelectByName(item->key.CStr())) {
    gSceneList.ApplyCurrent();
    ApplyTrackWeatherRule(item->roadCourse != 0);
  }
  SetVisible(0);
  return 0;
}

int32_t TrackScrollList::AfterUpdate() {
  AppListBox::AfterUpdate();
  const ListTextItem* item = ItemAt(selectedItem);
  if (!item || !AsciiEqualNoCase(item->key.CStr(), gPlayerFile.sceneDescription.Get())) SelectProfileTrack();
  return 0;
}

// ---- Season event list ----

SeasonEventList::EventItem* SeasonEventList::EventAt(int32_t i) const { return static_cast<EventItem*>(GetItem(i)); }

int32_t SeasonEventList::IncludedCount() const {
  int32_t n = 0;
  for (int32_t i = 0; i < ItemCount(); ++i) n += EventAt(i)->excluded ? 0 : 1;
  return n;
}

void SeasonEventList::SetLook(EventItem* item, int32_t look) {
  if (!item) return;
  item->look = look;
  // Only looks 6 to 9 have a frame and a font of the box. Any other value gives the owner's
  // current font and no picture, and leaves the width alone.
  if (look < kIncluded || look > kExcludedHovered) {
    item->font.Assign(owner ? owner->GetCurrentFontName() : "");
    item->SetSurface(nullptr);
    return;
  }
  // Look 6 takes the first font, 8 the third, and both hovered looks, 7 and 9, the second.
  const int32_t font = look == kIncluded ? 0 : look == kExcluded ? 2 : 1;
  item->font.Assign(ItemFont(*this, font));
  const AttributeFrame* frame = GetAttributeFrame(look);
  item->SetSurface(frame ? frame->surface : nullptr);
  item->width = pointX[5] - pointX[4];
}

// Items follow the order of "RaceOrder", not the alphabet, so there is no sort. For each name in
// it the races are searched, and a race is listed only if its track is in the scene list and it
// has an event name. When either branch is missing from the database the list stays empty.
void SeasonEventList::Fill() {
  items.DeleteAll();
  firstIndex = lastHovered = -1;
  const KeyTreeNode* order = gGameDatabase.Find("RaceOrder");
  const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
  if (!order || !races) return;
  int32_t looked = 0;
  for (const KeyTreeNode* o = order->child; o && looked < kMaxSeasonEvents; o = o->next, ++looked) {
    int32_t matched = 0;
    for (const KeyTreeNode* r = races->child; r && matched < kMaxSeasonEvents; r = r->next, ++matched) {
      if (!AsciiEqualNoCase(r->GetName(), o->GetName()) || !gSceneList.ContainsName(r->GetName())) continue;
      const KeyTreeNode* event = r->FindChild("EventName");
      if (!event || !*event->GetValue()) continue;
      auto* item = new EventItem(this);
      item->caption.Assign(event->GetValue());
      item->SetItemText(event->GetValue());
      item->trackName.Assign(o->GetName());
      item->alignment = alignment;
      // The look comes before the height, because it sets the font with which the label is
      // measured.
      SetLook(item, kIncluded);
      item->height = LabelHeight(*this, item->font.CStr(), event->GetValue()) + kItemPadding;
      AddItem(item, true);
    }
  }
}

int32_t SeasonEventList::Init() {
  AppScrollBox::Init();
  layoutPending = 1;
  Fill();
  Layout();
  layoutPending = 0;
  return 0;
}

int32_t SeasonEventList::AfterUpdate() {
  const int32_t hovered = hovering ? hoveredItem : -1;
  // firstIndex holds the item hovered at the last update, so looks are set only when the hover
  // moves. The old item returns to the plain look that fits its excluded flag.
  if (hovered != firstIndex) {
    if (EventItem* old = EventAt(firstIndex)) SetLook(old, old->excluded ? kExcluded : kIncluded);
    if (EventItem* now = EventAt(hovered)) SetLook(now, now->excluded ? kExcludedHovered : kIncludedHovered);
    firstIndex = hovered;
  }
  // The first friend gizmo is disabled while no event is included, as with an empty list. The
  // comparison with `this` keeps the list from disabling itself.
  if (owner && FriendGizmoCount() > 0)
    if (BaseGizmo* start = owner->FindGizmo(GetFriendGizmoName(0)); start && start != this) {
      const uint8_t off = IncludedCount() == 0 ? 1 : 0;
      if (start->IsDisabled() != off) start->SetDisabled(off);
    }
  return 0;
}

int32_t SeasonEventList::OnPress() {
  AppScrollBox::OnPress();
  int32_t mx = 0, my = 0;
  if (owner) owner->GetMousePos(&mx, &my);
  EventItem* item = EventAt(hoveredItem);
  // Besides the hover state the mouse must be inside the item, so a press elsewhere in the box
  // toggles nothing.
  if (!hovering || !item || !item->HitTest(mx, my)) return 0;
  if (item->excluded) {
    item->excluded = 0;
    SetLook(item, kIncludedHovered);
  } else if (IncludedCount() > 1) {  // the season keeps at least one event
    item->excluded = 1;
    SetLook(item, kExcludedHovered);
  }
  return 0;
}

int32_t SeasonEventList::OnMouseLeave() {
  AppScrollBox::OnMouseLeave();
  if (EventItem* old = EventAt(firstIndex)) SetLook(old, old->excluded ? kExcluded : kIncluded);
  firstIndex = -1;
  return 0;
}

void SeasonEventList::OnPageLeave() {
  if (!gChampionship.CurrentSeason()) return;
  // The season is fetched again after the refresh rather than kept from the test above, so the
  // pointer used below is the one valid after that call.
  RefreshSeasonEvent();
  ChampionshipSeason* season = gChampionship.CurrentSeason();
  if (!season) return;
  // The season's events are replaced by the included ones in list order, and only then is the
  // current race set up from them.
  season->events.clear();
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (!EventAt(i)->excluded) season->AddEvent(EventAt(i)->trackName.CStr());
  gChampionship.SetupCurrentRace();
}

// Changes the items alone; the season takes the result when the page is left.
void SeasonEventList::ResetEventLooks() {
  for (int32_t i = 0; i < ItemCount(); ++i) {
    EventAt(i)->excluded = 0;
    SetLook(EventAt(i), kIncluded);
  }
}

/*
 * Shows the setup folders and files as two lists and turns row texts into file paths for the
 * garage buttons. The folder list steers gSetupBrowser, the browser rescans, and the file list
 * notices the changed scan count and refills. Paths start from the browser's folders and pass
 * through WholeEscapedPath, which refuses a path that does not fit rather than cutting it. A drag
 * begins in the file list with the row's text as payload and ends on a folder row or a button,
 * where ListedSetupPath finds the file again.
 */
#include "frontend/screens/garage_file_lists.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ascii.h"
#include "common/atomic_write.h"
#include "common/data_file.h"
#include "common/file_name_confined.h"
#include "common/path_parts.h"
#include "common/trace.h"
#include "frontend/options_app.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/surfaces.h"
#include "presentation/util.h"
#include "race/garage.h"

namespace {

// These are the two lists' positions in kGizmoTypeNames, used both to register the classes and to
// fetch the instances.
constexpr int32_t kFolderListUnique = 20, kFileListUnique = 21;
constexpr int32_t kMaxRows = 4096;
// The browser's relative path is at most this deep; walking up ends there.
constexpr int32_t kMaxFolderDepth = 256;
// One less than the 128-byte buffer in BuildSetupFilePath, which leaves room for the terminator.
constexpr size_t kTypedNameChars = 127;
constexpr size_t kRememberedPathBytes = 128;

// The text up to the last '.', the whole text without one.
std::string RowTextOf(const char* file) {
  // Only the last extension goes: "fast.v2.svm" gives "fast.v2", and ".svm" gives an empty text.
  const char* dot = std::strrchr(file, '.');
  return dot ? std::string(file, static_cast<size_t>(dot - file)) : std::string(file);
}

// Guards names before they are joined to a folder path: text that is not one single file name
// could lead to another folder.
bool OneName(const char* what, const char* name) {
  if (IsSingleFileName(name)) return true;
  SW_TRACE(1, "Setup %s \"%.80s\" is not one file name; nothing done", what, name ? name : "");
  return false;
}

// A whole game path escaped into a buffer of `size` bytes; false (logged) when it would be cut.
bool WholeEscapedPath(const std::string& path, char* out, size_t size) {
  bool complete = false;
  char escaped[kEscapedPathBytes];
  EscapePathWhole(path.c_str(), escaped, sizeof escaped, &complete);
  // Two limits apply: the escaped text must fit the local buffer, and with its terminator the
  // caller's. For 256 bytes the longest accepted path has 255 characters. On failure the caller's
  // buffer is not touched.
  if (!complete || std::strlen(escaped) >= size) {
    SW_TRACE(1, "Setup path %.80s... does not fit in %d bytes; nothing done", path.c_str(),
             static_cast<int>(size));
    return false;
  }
  std::memcpy(out, escaped, std::strlen(escaped) + 1);
  return true;
}

std::string WithSeparator(std::string folder) {
  // An empty folder stays empty, since a lone separator would turn a relative path into one from
  // the drive's root.
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

// The pitch of a list's rows.
int64_t RowPitch(const GenericSelectBox& box) {
  // Negative spacing counts as zero: height 16 with spacing 2 gives 18, with spacing -2 it gives
  // 16. The sum is 64-bit so that later products with a row number do not overflow.
  return int64_t{box.rowHeight} + (box.rowSpacing > 0 ? box.rowSpacing : 0);
}

int64_t FirstRowTop(const GenericSelectBox& box) { return box.GetPointY(2) > 0 ? box.GetPointY(2) : box.top; }

// Per visible row the icon left of its text, centred on the row; the selected row
// gets its own icon. Widens the painted rectangle by what was drawn.
void PaintRowIcons(GenericSelectBox& box, SurfaceEntry* selected, SurfaceEntry* other, int32_t& top_,
                   int32_t& bottom_, int32_t& left_, int32_t& right_) {
  if (box.rowHeight <= 0) return;
  const int64_t pitch = RowPitch(box), first_top = FirstRowTop(box);
  // d counts places on screen and row counts entries, so a scrolled list draws only the rows in
  // view.
  for (int32_t d = 0; d < box.visibleRows; ++d) {
    const int32_t row = box.firstVisibleRow + d;
    if (row < 0 || row >= box.RowCount()) break;
    SurfaceEntry* icon = row == box.selection ? selected : other;
    if (!icon || icon->width <= 0 || icon->height <= 0) continue;
    // With the first row at 100, a pitch of 18 and a height of 16, the place d = 2 has its middle
    // at 100 + 36 + 8 = 144; an icon 12 high then starts at 138. The icon's right edge falls on
    // left + margin.
    const int64_t mid = first_top + d * pitch + box.rowHeight / 2;
    const int64_t x = int64_t{box.left} + box.margin - icon->width, y = mid - icon->height / 2;
    // Positions are checked while still 64-bit, so the narrowing below cannot change them.
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767) continue;
    const int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    // An icon that was not drawn must not widen the painted rectangle.
    if (!box.DrawSurfaceRegion(icon, 0, 0, nullptr, ix, iy, icon->width, icon->height)) continue;
    top_ = std::min(top_, iy), bottom_ = std::max(bottom_, iy + icon->height);
    left_ = std::min(left_, ix), right_ = std::max(right_, ix + icon->width);
  }
}

SurfaceEntry* Icon(BaseGizmo& g, const char* name) {
  // A gizmo without an owner gets a null icon, which PaintRowIcons skips.
  return g.owner ? g.owner->LoadSurface(name, false, false, false) : nullptr;
}

}  // namespace

GarageFolderList* GarageFolders() {
  GameOptionsApp* app = FrontEndApp();
  // The cast gives null when the slot is empty or holds another class, so callers must test the
  // result.
  return app ? dynamic_cast<GarageFolderList*>(app->GetUniqueGizmo(kFolderListUnique)) : nullptr;
}

GarageFileList* GarageFiles() {
  GameOptionsApp* app = FrontEndApp();
  return app ? dynamic_cast<GarageFileList*>(app->GetUniqueGizmo(kFileListUnique)) : nullptr;
}

bool BuildSetupFilePath(const char* name, char* out, size_t size) {
  if (!out || size == 0) return false;
  // The output is emptied first, so a failed build leaves an empty string and not an older path.
  out[0] = 0;
  char typed[kTypedNameChars + 1] = {};
  if (name) std::strncpy(typed, name, kTypedNameChars);
  // The name is cut and cleaned before the folder and ".svm" are joined on, so neither step can
  // touch the separators or the extension.
  SanitizeFileName(typed);
  const std::string path = WithSeparator(gSetupBrowser.GetFullPath()) + typed + ".svm";
  return WholeEscapedPath(path, out, size);
}

bool ListedSetupPath(const char* row_text, std::string* out) {
  if (!out || !OneName("file", row_text)) return false;
  const char* found = nullptr;
  GarageFileList* list = GarageFiles();
  // Several files can share one shown text once their extensions are dropped. The selected row
  // settles which is meant; otherwise the first match in the browser's order wins.
  if (const char* sel = list ? list->SelectedFoundName() : nullptr)
    if (std::strcmp(list->GetSelectedText(), row_text) == 0) found = sel;
  for (int32_t i = 0; !found && i < gSetupBrowser.GetFileCount(); ++i)
    if (RowTextOf(gSetupBrowser.GetFile(i)) == row_text) found = gSetupBrowser.GetFoundFile(i);
  if (!found) {
    SW_TRACE(1, "Setup file \"%.80s\" is not in the current folder; nothing done", row_text);
    return false;
  }
  if (!OneName("file", found)) return false;
  char path[kSetupPathBytes];
  if (!WholeEscapedPath(WithSeparator(gSetupBrowser.GetFullPath()) + found, path, sizeof path)) return false;
  *out = path;
  return true;
}

bool SelectedSetupPath(std::string* out) {
  GarageFileList* list = GarageFiles();
  // Tested first so that rows from an older scan are not resolved against the current folder.
  if (!list || !list->SelectedFoundName()) return false;
  return ListedSetupPath(list->GetSelectedText(), out);
}

bool HasSelectedSetupFile() {
  GarageFileList* list = GarageFiles();
  // A weaker test than SelectedSetupPath, as it does not compare scan counts: a button can be
  // enabled and its release still find no path.
  return list && list->GetSelectedRow() != nullptr;
}

// ---- Folder list ----

void GarageFolderList::OnLoaded() {
  closedIcon = Icon(*this, "G_Folder0000.bmp");
  openIcon = Icon(*this, "G_Folder0100.bmp");
}

void GarageFolderList::EnterSelected() {
  // EnterFolder needs the browser back at the root, or the folder would be looked for below the
  // current one. Row 0 is the general row and opens the settings root; a refused folder name
  // leaves the browser at the root.
  for (int32_t i = 0; i < kMaxFolderDepth && !gSetupBrowser.IsAtRoot(); ++i) gSetupBrowser.GoUp();
  if (selection == 0) {
    gSetupBrowser.OpenSettingsRoot();
  } else if (selection > 0) {
    const char* folder = GetRowText(selection);
    if (OneName("folder", folder)) gSetupBrowser.EnterFolder(folder);
  }
}

int32_t GarageFolderList::PressHook() {
  EnterSelected();
  return 0;
}

void GarageFolderList::OnPageEnter() {
  char unescaped[kRememberedPathBytes] = {};
  // The relative path must be read before OpenSettingsRoot moves the browser. Its trailing
  // separator is removed so that "Wet\" can match the row "Wet".
  UnescapeFileName(gSetupBrowser.GetRelativePath(), unescaped, sizeof unescaped);
  const size_t n = std::strlen(unescaped);
  if (n > 0 && unescaped[n - 1] == '\\') unescaped[n - 1] = 0;
  gSetupBrowser.OpenSettingsRoot();
  gSetupBrowser.Refresh();
  ClearRows();
  AddRow(kGeneralRow, nullptr, nullptr, nullptr, false);
  const int32_t folders = std::min(gSetupBrowser.GetSubFolderCount(), kMaxRows);
  for (int32_t i = 0; i < folders; ++i) AddRow(gSetupBrowser.GetSubFolder(i), nullptr, nullptr, nullptr, false);
  selection = -1;
  // Without a match the selection stays at -1. The whole relative path is compared, so a nested
  // "a\b" does not select the row "a".
  for (int32_t r = 0; r < RowCount(); ++r)
    if (AsciiEqualNoCase(GetRowText(r), unescaped)) {
      // SelectRow counts from 1 while r and selection count from 0. The row must be selected
      // before EnterSelected, which reads selection.
      SelectRow(r + 1, true);
      EnterSelected();
      break;
    }
}

int32_t GarageFolderList::RowUnderMouse() const {
  int32_t x = 0, y = 0;
  if (!owner) return -1;
  owner->GetMousePos(&x, &y);
  return HitTest(x, y) ? RowAtY(y) : -1;
}

bool GarageFolderList::AcceptsDrop(const char* name) {
  const int32_t row = RowUnderMouse();
  // The answer is also kept for Paint, which draws the outline from it. The selected folder is
  // refused because its files are the ones being dragged.
  dragHover = name && std::strcmp(name, kGarageFileDrag) == 0 && row >= 0 && row != selection ? 1 : 0;
  return dragHover != 0;
}

bool GarageFolderList::OnDrop(const char* name, void* payload, int32_t) {
  if (!name || std::strcmp(name, kGarageFileDrag) != 0 || !payload) return false;
  const int32_t row = RowUnderMouse();
  if (row < 0) return false;
  const char* text = static_cast<const char*>(payload);
  std::string source;
  if (!ListedSetupPath(text, &source)) return false;
  // Row 0 copies to the root itself; any other row adds its folder, so "fast.svm" dropped on "Wet"
  // goes to "Wet\fast.svm" below the root.
  std::string target = WithSeparator(gSetupBrowser.GetRootPath());
  if (row > 0) {
    const char* folder = GetRowText(row);
    if (!OneName("folder", folder)) return false;
    char escaped[kSetupPathBytes];
    bool complete = false;
    EscapeFileNameWhole(folder, escaped, sizeof escaped, &complete);
    // A folder name cut by escaping would name a different folder, so nothing is copied.
    if (!complete) return false;
    target += std::string(escaped) + "\\";
  }
  target += FileNamePart(source.c_str());
  char whole[kSetupPathBytes];
  if (!WholeEscapedPath(target, whole, sizeof whole)) return false;
  // Stops a file from being copied onto itself, compared without regard to letter case.
  if (AsciiEqualNoCase(whole, source.c_str())) return false;
  // The copy replaces the target whole: a copy that fails leaves the old file.
  MakeFileWritable(whole);
  if (!CopyFileAtomic(source.c_str(), whole)) {
    SW_TRACE(1, "Setup file %.80s could not be copied to %.80s", source.c_str(), whole);
    return false;
  }
  return true;
}

void GarageFolderList::PaintOutline(int32_t row, int32_t painted_left) {
  const int64_t d = int64_t{row} - firstVisibleRow;
  if (d < 0 || d >= visibleRows) return;
  // List coordinates are in an 800 by 600 layout, so at a width of 1600 each x is doubled.
  const double sx = ScreenWidth() / 800.0, sy = ScreenHeight() / 600.0;
  const int64_t row_top = FirstRowTop(*this) + d * RowPitch(*this);
  // The outline covers three quarters of the strip between the painted left edge and GetLeft().
  const int64_t span = (int64_t{GetLeft()} - painted_left) * 3 / 4;
  if (span <= 0 || row_top < -32768 || row_top > 32767) return;
  const int32_t x0 = static_cast<int32_t>(painted_left * sx);
  const int32_t x1 = static_cast<int32_t>((painted_left + span) * sx);
  const int32_t y0 = static_cast<int32_t>(row_top * sy);
  const int32_t y1 = static_cast<int32_t>((row_top + rowHeight) * sy);
  const int32_t length = x1 - x0;
  if (length < 3) return;
  std::vector<ScreenLineSegment> lines;
  lines.reserve(static_cast<size_t>(2 * (length / 3 + 1) + 1));
  // The start of the last dash, where the grey reaches full white. For a length of 30 it is 27:
  // the dash at 9 gets 9 * 255 / 27 = 85. With a single dash it is 0, and the test below avoids
  // dividing by it.
  const int32_t last = (length / 3 - 1) * 3;
  for (int32_t at = 0; at + 3 <= length; at += 3) {
    const uint32_t level = last > 0 ? static_cast<uint32_t>(int64_t{at} * 255 / last) : 0u;
    const uint32_t colour = 0xFF000000u | level << 16 | level << 8 | level;
    // Each step of three pixels draws a line spanning two on the top and bottom edges, leaving a
    // gap before the next.
    for (int32_t y : {y0, y1}) {
      ScreenLineSegment s;
      s.x0 = static_cast<float>(x0 + at), s.x1 = static_cast<float>(x0 + at + 2);
      s.y0 = s.y1 = static_cast<float>(y);
      s.colour = colour;
      lines.push_back(s);
    }
  }
  ScreenLineSegment left_edge;
  left_edge.x0 = left_edge.x1 = static_cast<float>(x0);
  left_edge.y0 = static_cast<float>(y0), left_edge.y1 = static_cast<float>(y1);
  left_edge.colour = 0xFF000000u;
  lines.push_back(left_edge);
  DrawScreenLines(lines.data(), static_cast<int>(lines.size()));
}

int32_t GarageFolderList::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  const int32_t result = GenericSelectBox::Paint(top_, bottom_, left_, right_);
  // Icons come before the outline because they can move left_, from which PaintOutline measures.
  // The selected folder gets the open icon.
  PaintRowIcons(*this, openIcon, closedIcon, top_, bottom_, left_, right_);
  if (dragHover) {
    const int32_t row = RowUnderMouse();
    if (row >= 0 && row != selection) PaintOutline(row, left_);
  }
  // Cleared after each paint, so the outline lasts only while AcceptsDrop keeps confirming the
  // hover.
  dragHover = 0;
  return result;
}

// ---- File list ----

void GarageFileList::OnLoaded() {
  selectedIcon = Icon(*this, "G_File0100.bmp");
  fileIcon = Icon(*this, "G_File0000.bmp");
  noDropIcon = Icon(*this, "NoDropIcon0000.bmp");
}

void GarageFileList::Fill() {
  ClearRows();
  selection = -1;
  const int32_t files = gSetupBrowser.GetFileCount();
  if (files > kMaxRows) SW_TRACE(1, "Setup folder holds %d files; the first %d are listed", files, kMaxRows);
  // Rows are added in the browser's order without gaps, so a row number is also a file index;
  // SelectedFoundName depends on this.
  for (int32_t i = 0; i < std::min(files, kMaxRows); ++i)
    AddRow(RowTextOf(gSetupBrowser.GetFile(i)).c_str(), nullptr, nullptr, nullptr, false);
  filledScanCount = gSetupBrowser.GetScanCount();
}

const char* GarageFileList::SelectedFoundName() const {
  if (selection < 0 || filledScanCount != gSetupBrowser.GetScanCount()) return nullptr;
  const char* shown = gSetupBrowser.GetFile(selection);
  const char* text = GetSelectedText();
  // The text is compared as well as the scan count, so a row that no longer shows this file gives
  // null rather than another file's name.
  if (!shown || !text || RowTextOf(shown) != text) return nullptr;
  return gSetupBrowser.GetFoundFile(selection);
}

int32_t GarageFileList::Update() {
  // The scan count moves with every rescan: a save, a delete or another folder.
  if (gSetupBrowser.GetScanCount() != filledScanCount) Fill();
  return 0;
}

// Refills even when the scan count is unchanged, which also clears the selection.
void GarageFileList::OnPageEnter() { Fill(); }

void GarageFileList::OnPageLeave() {
  // Leaving the page hands the save box its name: the selected row's text, or without a selection
  // the stem of the current setup file.
  if (const char* text = GetSelectedRow() ? GetSelectedText() : nullptr) {
    SetFrontEndText(gFrontEndTexts.garageSaveFile, text);
    return;
  }
  char name[kSetupPathBytes];
  UnescapeFileName(gAutoLoadList.CurrentSetupFile(), name, sizeof name);
  SetFrontEndText(gFrontEndTexts.garageSaveFile, WithoutExtension(FileNamePart(name)).c_str());
}

void GarageFileList::OnHoldStart() {
  int32_t x = 0, y = 0;
  if (!owner || !GetSelectedRow()) return;
  owner->GetMousePos(&x, &y);
  // A drag starts only with the mouse left of GetLeft(); holding on the rest of the row does
  // nothing.
  if (x >= GetLeft()) return;
  // The payload lives in a member because the drag goes on after this call returns. The terminator
  // is set by hand since strncpy adds none when the text fills the buffer.
  std::strncpy(dragPayload, GetSelectedText(), sizeof dragPayload - 1);
  dragPayload[sizeof dragPayload - 1] = 0;
  owner->BeginDrag(kGarageFileDrag, dragPayload, 0, fileIcon);
}

int32_t GarageFileList::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  const int32_t result = GenericSelectBox::Paint(top_, bottom_, left_, right_);
  PaintRowIcons(*this, selectedIcon, fileIcon, top_, bottom_, left_, right_);
  return result;
}

void RegisterGarageFileListTypes() {
  // First and last are the same number, so each call binds just one type.
  RegisterGizmoTypes(kFolderListUnique, kFolderListUnique,
                     [](const GizmoTypeEntry&) -> BaseGizmo* { return new GarageFolderList; });
  RegisterGizmoTypes(kFileListUnique, kFileListUnique,
                     [](const GizmoTypeEntry&) -> BaseGizmo* { return new GarageFileList; });
}

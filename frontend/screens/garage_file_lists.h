// The garage's setup files on screen: the folder list (unique 20) over the
// setup folders' root and its sub-folders, and the file list (unique 21) of the
// browser's current folder, with drag and drop of a file onto a folder (copy).
// The lists show unescaped names; every file operation acts on the name a file
// was found under, inside the browser's folders, never on a name rebuilt from a
// row's text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend/select_box.h"

class SurfaceEntry;

// The drag item a file list row starts.
inline constexpr char kGarageFileDrag[] = "Garage Setting File";

class GarageFolderList : public GenericSelectBox {
 public:
  static constexpr const char* kGeneralRow = "[General]";

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t PressHook() override;
  void OnPageEnter() override;
  void OnLoaded() override;
  bool AcceptsDrop(const char* name) override;
  bool OnDrop(const char* name, void* payload, int32_t value) override;

  // The browser walked back to the root, then into the selected row's folder.
  void EnterSelected();

  uint8_t dragHover = 0;
  SurfaceEntry* closedIcon = nullptr;
  SurfaceEntry* openIcon = nullptr;

 private:
  // The row under the mouse when it lies inside the list, else -1.
  int32_t RowUnderMouse() const;
  void PaintOutline(int32_t row, int32_t painted_left);
};

class GarageFileList : public GenericSelectBox {
 public:
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t Update() override;
  void OnPageEnter() override;
  void OnPageLeave() override;
  void OnHoldStart() override;
  void OnLoaded() override;

  // The rows from the browser's current folder, and its scan count remembered.
  void Fill();
  // The found (on-disk) name of the selected row's file: null without a selection,
  // or when the rows no longer match the browser's last scan.
  const char* SelectedFoundName() const;

  int32_t filledScanCount = -1;
  SurfaceEntry* selectedIcon = nullptr;
  SurfaceEntry* fileIcon = nullptr;
  SurfaceEntry* noDropIcon = nullptr;
  // The drag's payload: the row's text with its terminator.
  char dragPayload[SelectBoxRow::kMainChars + 1] = {};
};

// The setup path of a typed name in the browser's current folder: the name cut to
// 127 characters and made one safe file name, ".svm" added, the whole path escaped.
// False (logged) when the path would not fit in `size` bytes; it is never cut.
bool BuildSetupFilePath(const char* name, char* out, size_t size);
constexpr size_t kSetupPathBytes = 256;

// The path of a listed file: the browser's current folder and the found name of
// the file whose shown name without extension is `row_text` (the selected row's
// file first). False, logged, when the text or the found name is not one file
// name, no such file is listed, or the path would not fit.
bool ListedSetupPath(const char* row_text, std::string* out);
// The selected row's file as ListedSetupPath gives it; false without one.
bool SelectedSetupPath(std::string* out);
bool HasSelectedSetupFile();

GarageFolderList* GarageFolders();
GarageFileList* GarageFiles();

void RegisterGarageFileListTypes();

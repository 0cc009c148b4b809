// A help page's text file and a peer's chat line are outside data: any bytes as
// the text box's file, and again as a chat line wrapped into a select box, at
// any box width (0 and negative included), end without a crash, a hang or a read
// outside the text. The first two bytes choose the width.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/vidman.h"
#include "frontend/attribute_set.h"
#include "frontend/options_app.h"
#include "frontend/options_font.h"
#include "frontend/select_box.h"
#include "frontend/text_box.h"
#include "fuzz/inert_options_app.h"
#include "fuzz/scratch_file.h"
#include "platform/sys.h"
#include "shell/config.h"
#include "tests/support/bitmap_font.h"

namespace {

using FuzzApp = swfuzz::InertOptionsApp;

// The headless screen and an application with the fixed-pitch test font as
// FONT1, made once inside the scratch folder.
struct World {
  FuzzApp* app = nullptr;
  AttributeSet* look = nullptr;
};

void RemoveFiles() {
  const std::string dir = swfuzz::Scratch("").dir + "/";
  std::remove((dir + "Options/page.txt").c_str());
  std::remove((dir + "font1.bmp").c_str());
  rmdir((dir + "Options").c_str());
}

World& Setup() {
  static World w = [] {
    World s;
    mkdir("Options", 0700);
    std::atexit(RemoveFiles);
    plat::SetMessageSink([](const char*, const char*) {});
    if (VornEngine::Create(&gVidMan.engine, nullptr, 0, 0, 0) != 0) return s;
    gVidMan.SelectDisplayDevice(0);
    gConfig.windowedMode = true;
    if (gVidMan.SelectDisplayMode(800, 600, 8, 60) != 0 || gVidMan.ApplyDisplayMode(gVidMan.modeIndex) != 0) return s;
    const std::string bmp = swtest::BitmapFontBmp(swtest::FixedPitchFont());
    FILE* f = std::fopen("font1.bmp", "wb");
    if (!f) return s;
    const bool whole = std::fwrite(bmp.data(), 1, bmp.size(), f) == bmp.size();
    if (std::fclose(f) != 0 || !whole) return s;
    auto* app = new FuzzApp;  // kept for the process: its fonts outlive every input
    if (!app->AddFont("font1")) return s;
    auto set = std::make_unique<AttributeSet>(app);
    set->fonts[0].Assign("font1");
    s.look = set.get();
    app->AddAttributeSet(std::move(set));
    s.app = app;
    return s;
  }();
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || !swfuzz::EnterScratchFolder("text_box_file")) return 0;
  World& w = Setup();
  if (!w.app) {
    swfuzz::LeaveScratchFolder();
    return 0;
  }
  const int16_t width = static_cast<int16_t>(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  if (FILE* f = std::fopen("Options/page.txt", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  gConfig.SetOptionsDir("Options\\");

  {
    GenericTextBox box;
    box.SetPlace(w.app, nullptr, nullptr);
    box.attributeSet = w.look;
    box.SetRect(100, 170, 100, 300);
    box.offsetPoints = {{0, 0}, {width, 70}};
    box.captions[0].Assign("page.txt");
    box.captions[1].Assign(size > 0 && data[0] & 1 ? "c" : "r");
    box.Init();
    int32_t t = 0, b = 0, l = 0, r = 0;
    box.Paint(t, b, l, r);
    box.dragging = 1;
    box.Update();
  }
  {
    GenericSelectBox box;
    box.SetPlace(w.app, nullptr, nullptr);
    box.attributeSet = w.look;
    box.SetRect(100, 160, 10, 400);
    box.offsetPoints = {{width, 0}, {300, 60}, {0, 0}, {width, 0}};
    box.SetMaxRows(1000);
    const std::string line(reinterpret_cast<const char*>(data), size);
    box.AddWrappedText(line.c_str(), nullptr);
    box.AddRow(line.c_str(), line.c_str(), nullptr, nullptr, true);
    box.SortRows(size % 4, static_cast<int32_t>(size % 3) - 1);
    box.SelectRow(box.RowCount(), true);
    box.GetSelectedColumn(static_cast<int32_t>(size % 5));
    int32_t t = 0, b = 0, l = 0, r = 0;
    box.Paint(t, b, l, r);
  }
  swfuzz::LeaveScratchFolder();
  return 0;
}

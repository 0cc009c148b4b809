// Prints what the screen reader made of a screen file, in the fixed form the
// independent Python reader of tests/frontend prints, or the game's gizmo type
// table.
//   screen_probe --types          index, name and constructor arguments per type
//   screen_probe <options folder> the folder's optionsLayout.osc (plain or gzip)
//   screen_probe --tabs <options folder>  every tab bar's block as the bar writes it
// Every type is bound to a stub that remembers its name (but the tab bar with
// --tabs); nothing is drawn. The headless device is open, so the fonts and the
// frames' pictures the folder holds load, and the fonts and attribute sets are
// printed after the layers.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/vidman.h"
#include "frontend/attribute_set.h"
#include "frontend/base_gizmo.h"
#include "frontend/generic_factory.h"
#include "frontend/gizmo_action.h"
#include "frontend/options_font.h"
#include "frontend/options_layer.h"
#include "frontend/options_page.h"
#include "frontend/osc_reader.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/surfaces.h"
#include "frontend/tab_nav_bar.h"
#include "platform/clock.h"
#include "platform/sys.h"
#include "shell/config.h"

namespace {

// Stands in for a gizmo class and carries the name it was registered under, which PrintGizmo gets
// back by dynamic_cast.
class TypedStub : public InertGizmo {
 public:
  explicit TypedStub(const char* type) : type_name(type) {
    // Only a to z change, by subtracting 32 from the character code ('a' 97 becomes 'A' 65), so
    // Generic_Tab_NavBar is kept as GENERIC_TAB_NAVBAR and names from both type tables print in
    // one case.
    for (char& c : type_name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  // Leaves its four reference arguments as the caller set them.
  int32_t Paint(int32_t&, int32_t&, int32_t&, int32_t&) override { return 0; }
  std::string type_name;
};

// Prints one line per action in list order; an empty list prints nothing. The empty string padded
// to depth * 2 makes the indent, so depth 3 gives six blanks.
void PrintActions(const char* chain, const GizmoAction* a, int depth) {
  for (; a; a = a->next)
    std::printf("%*saction %s %d \"%s\" \"%s\"\n", depth * 2, "", chain, a->kind, a->target.CStr(), a->gizmo.CStr());
}

// Walks the tree parent first: a gizmo's line, then its four action lists, then its children with
// their own subtrees. Actions and children share the indent depth + 1, so only the leading word
// tells them apart. A gizmo that is not a TypedStub prints "?" as its type.
void PrintGizmo(const BaseGizmo* g, int depth) {
  const auto* stub = dynamic_cast<const TypedStub*>(g);
  std::printf("%*sgizmo %s \"%s\" %d %d %d %d \"%s\" \"%s\" \"%s\"\n", depth * 2, "",
              stub ? stub->type_name.c_str() : "?", g->GetName(), g->left, g->top, g->right, g->bottom,
              g->captions[0].CStr(), g->captions[1].CStr(), g->captions[2].CStr());
  PrintActions("click", g->clickActions, depth + 1);
  PrintActions("release", g->releaseActions, depth + 1);
  PrintActions("focus", g->focusActions, depth + 1);
  PrintActions("lostfocus", g->lostFocusActions, depth + 1);
  for (const BaseGizmo* c = g->firstChild; c; c = c->nextSibling) PrintGizmo(c, depth + 1);
}

void PrintLooks(const GameOptionsApp& app) {
  for (int32_t i = 0; i < app.FontCount(); ++i) {
    const OptionsFont* f = app.FontAt(i);
    std::printf("font \"%s\" \"%s\" %08X %g %g\n", f->name.CStr(), f->file.CStr(), f->colour,
                static_cast<double>(f->scaleX), static_cast<double>(f->scaleY));
  }
  for (int32_t i = 0; i < app.AttributeSetCount(); ++i) {
    const AttributeSet* s = app.AttributeSetAt(i);
    // The blank after the line break and the one before each name together make a two-blank
    // indent; a set with no sounds still gets its line, which keeps the line count per set steady.
    std::printf("set \"%s\" %d %d\n ", s->name.CStr(), s->Width(), s->Height());
    for (const OwnedString& t : s->sounds) std::printf(" \"%s\"", t.CStr());
    std::printf("\n ");
    for (const OwnedString& t : s->fonts) std::printf(" \"%s\"", t.CStr());
    std::printf("\n  offsets");
    for (int32_t k = 0; k < s->offsets.Count(); ++k) {
      // Zeroed for each pair, so an offset that Get does not fill in prints as 0,0 and not as the
      // pair before it.
      int16_t x = 0, y = 0;
      s->offsets.Get(k, &x, &y);
      std::printf(" %d,%d", x, y);
    }
    std::printf("\n");
    for (int32_t k = 0; k < s->FrameCount(); ++k) {
      const char* kind = "frame";
      // The head of each chain prints as "frame"; the loop step then switches the word, so
      // everything reached through nextSub prints as "sub". A frame without a surface prints an
      // empty name.
      for (const AttributeFrame* f = s->Frame(k); f; f = f->nextSub, kind = "sub")
        std::printf("  %s \"%s\" %d %d %d %d %g %d %d\n", kind, f->surface ? f->surface->Name() : "", f->top,
                    f->bottom, f->left, f->right, static_cast<double>(f->secondsPerStep), f->animationRule,
                    f->subFrameCount);
    }
  }
}

// hasEntry is tested before hasClass, so a type without an entry prints "none" whatever its class
// flag says.
int PrintTypes() {
  for (int32_t i = 0; i < kGizmoTypeCount; ++i) {
    const GizmoTypeEntry& e = GetGizmoTypeEntry(i);
    std::printf("%d %s %s", i, kGizmoTypeNames[i], !e.hasEntry ? "none" : !e.hasClass ? "noclass" : "class");
    for (int32_t a = 0; a < e.argCount; ++a) std::printf(" %d", e.args[a]);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool tabs = argc == 3 && std::strcmp(argv[1], "--tabs") == 0;
  if (argc != 2 && !tabs) {
    std::fprintf(stderr, "usage: screen_probe --types | [--tabs] <options folder>\n");
    return 2;
  }
  // Answered before the clock, engine and display are set up, so the table needs no options
  // folder.
  if (std::strcmp(argv[1], "--types") == 0) return PrintTypes();
  plat::ManualClock clock;  // the title's minimum time costs nothing here
  plat::SetClock(&clock);
  // The folder is the last argument in both forms; "options" becomes "options/", while a name
  // already ending in a slash is kept.
  std::string folder = argv[argc - 1];
  if (folder.empty() || folder.back() != '/') folder += '/';
  gConfig.SetOptionsDir(folder.c_str());
  if (VornEngine::Create(&gVidMan.engine, nullptr, 0, 0, 0) != 0) return 1;
  gVidMan.SelectDisplayDevice(0);
  gConfig.windowedMode = true;
  // The mode is applied only once the selection has succeeded, because the second call reads
  // modeIndex.
  if (gVidMan.SelectDisplayMode(800, 600, 8, 60) != 0 || gVidMan.ApplyDisplayMode(gVidMan.modeIndex) != 0) {
    std::fprintf(stderr, "screen_probe: no headless screen\n");
    return 1;
  }
  // Installed before the load, so whatever the reader passes to this hook is dropped.
  Options_OSC_Reader::SetMediaHookForTest([](const char*, const char*, bool) {});
  // The registrations have to come before LoadOptionsScreens. One captureless lambda serves every
  // type, since the index it is called with picks the name.
  for (int32_t i = 0; i < kGenericGizmoTypes; ++i)
    RegisterGenericGizmo(i, [](int32_t index) -> BaseGizmo* { return new TypedStub(kGenericGizmoNames[index]); });
  // The second argument is the last index, not a count.
  RegisterGizmoTypes(0, kGizmoTypeCount - 1,
                     [](const GizmoTypeEntry& e) -> BaseGizmo* { return new TypedStub(kGizmoTypeNames[e.index]); });
  // Must follow the loop above, which binds this same type to a stub.
  if (tabs) RegisterGenericGizmo(FindGenericGizmoType("Generic_Tab_NavBar"), [](int32_t) -> BaseGizmo* {
    return new GenericTabNavBar;
  });
  GameOptionsApp app;
  int32_t result = 0;
  {
    // The inner block destroys the reader before anything is printed; only its result and what it
    // put into app remain.
    Options_OSC_Reader reader;
    result = reader.LoadOptionsScreens(&app);
  }
  if (tabs) {
    // Gizmos of other types fail the cast and are passed over, so the walk can hand it the whole
    // tree.
    auto write = [](BaseGizmo* g) {
      if (auto* bar = dynamic_cast<GenericTabNavBar*>(g)) bar->WriteCustomData(stdout, 2);
    };
    for (int32_t i = 0; i < app.LayerCount(); ++i) {
      OptionsLayerBase* l = app.LayerAt(i);
      ForEachGizmoDepthFirst(l->firstGizmo, write);
      for (OptionsPage* p = l->firstPage; p; p = p->nextPage) ForEachGizmoDepthFirst(p->firstGizmo, write);
    }
    app.Shutdown();
    plat::SetClock(nullptr);
    // Here a failed load shows in the exit status; the full listing prints the result as its first
    // line and exits 0 either way, so its caller has to read that line.
    return result == 0 ? 0 : 1;
  }
  std::printf("result %d\n", result);
  // The starting depth shows the owner: 0 for the app's gizmos, 1 for a layer's, 2 for a page's.
  for (const BaseGizmo* g = app.FirstAppGizmo(); g; g = g->nextSibling) PrintGizmo(g, 0);
  for (int32_t i = 0; i < app.LayerCount(); ++i) {
    const OptionsLayerBase* l = app.LayerAt(i);
    std::printf("layer \"%s\" %d\n", l->GetName(), l->kind);
    for (const BaseGizmo* g = l->firstGizmo; g; g = g->nextSibling) PrintGizmo(g, 1);
    for (const OptionsPage* p = l->firstPage; p; p = p->nextPage) {
      std::printf("  page \"%s\" %d %d %d %d \"%s\" \"%s\"\n", p->GetName(), p->left, p->top, p->right, p->bottom,
                  p->enterTarget.CStr(), p->escTarget.CStr());
      for (const BaseGizmo* g = p->firstGizmo; g; g = g->nextSibling) PrintGizmo(g, 2);
    }
  }
  PrintLooks(app);
  app.Shutdown();
  // The clock is a local of main, so it is detached before it goes out of scope, and after
  // Shutdown has run with it.
  plat::SetClock(nullptr);
  return 0;
}

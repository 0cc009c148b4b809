// The five information pages the player opens over the bottom-right corner of the
// screen (F4..F8): the viewed car, its laps, the positions, its tyres and the pit
// menu of the player's car. Each page is a bar of text rows (the tyre page a picture)
// loaded from "ingame.mas"; a page that fails to load is never drawn.
#pragma once
#include <cstdint>

#include "presentation/util.h"

class PitMenu;

class InfoPage {
 public:
  virtual void Draw() = 0;
  virtual ~InfoPage() = default;
  // 0 loaded, else an error code; releases what an earlier Load loaded first.
  virtual int32_t Load() = 0;
  virtual void Release() = 0;
  // Draws only while the cinema bars are fully out.
  void Update();
};

// A page drawn as a bar of `rows` text rows: the title in row 0, then labels
// right-aligned at L and values from L + 0.025.
class TextBarPage : public InfoPage {
 public:
  TextBarPage(const char* title, float label_x) : title_(title), labelX_(label_x) {}
  int32_t Load() override;
  void Release() override { bar_.Release(); }
  const RowSprite& Bar() const { return bar_; }

 protected:
  // The page's rows when it loads.
  virtual int32_t RowCount() const = 0;
  // The bar and the title.
  void DrawFrame();
  void Row(int32_t row, const char* label, const char* value, uint32_t value_colour = 0xFFFFFFFFu);

  RowSprite bar_;
  const char* title_;
  float labelX_;
};

class VehicleInfoPage : public TextBarPage {
 public:
  VehicleInfoPage() : TextBarPage("Vehicle Information", 0.35f) {}
  void Draw() override;

 protected:
  int32_t RowCount() const override { return 6; }
};

class LapInfoPage : public TextBarPage {
 public:
  LapInfoPage() : TextBarPage("Lap Information", 0.65f) {}
  void Draw() override;

 protected:
  int32_t RowCount() const override { return 5; }
};

class PositionsInfoPage : public TextBarPage {
 public:
  PositionsInfoPage() : TextBarPage("Current Positions", 0.0f) {}
  void Draw() override;
  // The first position of the window of `window` + 1 positions round position p among
  // `cars`: 1 when they all fit; 0 when it does not settle within 51 moves.
  static int32_t WindowStart(int32_t p, int32_t window, int32_t cars);

 protected:
  // min(active cars + 1, 8), or 8 while the transport is connected.
  int32_t RowCount() const override;
};

class TireInfoPage : public InfoPage {
 public:
  void Draw() override;
  int32_t Load() override;
  void Release() override;
  const NamedSprite& Picture() const { return picture_; }

 private:
  NamedSprite picture_;
  Sprite wearBar_;
};

class PitstopInfoPage : public TextBarPage {
 public:
  PitstopInfoPage() : TextBarPage("Pitstop Adjustments", 0.5f) {}
  int32_t Load() override;
  void Draw() override;
  int32_t Selected() const { return selected_; }
  // From `from`, steps of `step` with wrap-around in 0..11 until an item with two
  // choices or more (at most one round: back at `from` when none has).
  static int32_t MoveSelection(const PitMenu& menu, int32_t from, int32_t step);

 protected:
  int32_t RowCount() const override { return 13; }

 private:
  int32_t selected_ = 1;
};

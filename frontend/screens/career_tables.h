// The career pages' tables: sponsors and offers (which also choose the selected
// sponsor), standings, statistics, schedule, the chosen race's awards, messages,
// research and the garage. Each rebuilds its rows in Refill from the profile's
// career season; a table without its source stays empty.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/select_box.h"

class CareerData;
class CareerParticipant;
class CareerSeason;

class CareerTableSelectBox : public GenericSelectBox {
 public:
  // Clears the rows and builds them again.
  virtual void Refill() { ClearRows(); }
  void OnPageEnter() override { Refill(); }
};

// The player's participant and its career data; null when either is missing.
CareerData* PlayerCareerDataOf(CareerSeason& season);

// What a sponsor row stands for, copied from its contract or offer when filled.
struct SponsorRowSource {
  std::string name, detail;
  int32_t value = 0, races = 0;
};

// The player's contracts: name, income, races left, interest.
class CareerSponsorsSelectBox : public CareerTableSelectBox {
 public:
  void Refill() override;
  // Clears the selected sponsor, then refills.
  void OnPageEnter() override;
  // The selected row becomes the selected sponsor.
  int32_t Update() override;

 private:
  std::vector<SponsorRowSource> sources_;
};

// The player's offers: name, income, contract length.
class CareerSponsorsPotentialSelectBox : public CareerTableSelectBox {
 public:
  void Refill() override;
  // Refills and selects the first row holding the selected sponsor's name, else row 1.
  void OnPageEnter() override;
  // The selected row becomes the selected sponsor ("N.A." without one); a
  // changed name asks the car display to repaint.
  int32_t Update() override;

 private:
  std::vector<SponsorRowSource> sources_;
};

// The participants in standing order (at most 80).
class CareerStandingsSelectBox : public CareerTableSelectBox {
 public:
  static constexpr int32_t kMaxRows = 80;
  void Refill() override;
};

// The participants' averages and counts in standing order.
class CareerStatisticsSelectBox : public CareerTableSelectBox {
 public:
  void Refill() override;
};

// The season's races; the current one selected and scrolled into view.
class CareerScheduleSelectBox : public CareerTableSelectBox {
 public:
  void Refill() override;
};

// The awards of the race named by the shared selected award name, refilled when
// that name changes.
class CareerAwardsSelectBox : public CareerTableSelectBox {
 public:
  void Refill() override;
  int32_t Update() override;

 private:
  std::string filledFor_;
};

// The player's messages and notices, shown as they are.
class CareerMessagesSelectBox : public CareerTableSelectBox {
 public:
  static constexpr size_t kMessageChars = 255;
  void Refill() override;
};

// The four research areas by level, refilled when the running area changes.
class CareerResearchSelectBox : public CareerTableSelectBox {
 public:
  void Refill() override;
  int32_t Update() override;

 private:
  int32_t filledType_ = -2;
};

// The garage's cars, refilled when their number changes.
class CareerCarsSelectBox : public CareerTableSelectBox {
 public:
  void Refill() override;
  int32_t Update() override;

 private:
  int32_t filledCount_ = -1;
};

// Binds the championship and career tables' types.
void RegisterCareerTableTypes();

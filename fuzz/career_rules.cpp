// The career rules come from the season folder: no rules text may crash the
// business, hang it or make a money figure undefined. Each input is loaded as the
// rules tree, and a career with a car, a contract and running research goes
// through a race's income, the season bonus, the offers, signing and ending, the
// research, garage and sponsor answers and the notices.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "career/career_data.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "fuzz/scratch_file.h"
#include "tests/support/reset_managers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool reset = (swtest::ResetAllManagers(), true);
  (void)reset;
  const std::string path = swfuzz::WriteScratchFile("career_rules", data, size, "Career.gdb");
  if (path.empty()) return 0;
  KeyTree rules;
  rules.Load(path.c_str(), nullptr);
  CareerData d;
  d.NewCareer(rules);
  d.Bank = 100000;
  d.Reputation = 60;
  d.lapsRun = 40;
  d.partsLost = 7;
  d.damage = 1.2f;
  d.CurrentType = 1;
  d.CurrentLevel = 2;
  d.racesTillBreakthrough = 1;
  auto c = std::make_unique<SponsorContract>();
  c->Name = "Fuzz Co";
  c->Income = 20000;
  c->Reputation = 80;
  c->TimeLeftInContract = 3;
  c->Level[0] = 1;
  d.contracts.push_back(std::move(c));
  float draws[Random::kTableSize];
  for (int i = 0; i < Random::kTableSize; ++i) draws[i] = static_cast<float>(i) / Random::kTableSize;
  Random::FillTablesForTest(draws, draws);

  d.PayRaceIncome(rules, 3, 12, 40, 5000);
  d.PaySeasonBonus(rules, 22, 7000);
  (void)d.ReputationLabel(rules);
  int32_t a = 0, b = 0;
  for (int32_t level = 0; level < 4; ++level)
    for (int32_t speed = -1; speed < 3; ++speed) d.BuyResearch(rules, level % 4, level, speed, false, &a, &b);
  d.BuyResearch(rules, 0, 1, 0, true, &a, &b);
  d.BuyCar(rules, "Fuzz", false, &a);
  d.RepairCar(rules, 0, false, &a);
  d.SellCar(rules, 0, false, &a);
  float v[6];
  float* out[6] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]};
  d.CarPerformance(rules, out);
  d.RefreshSponsorOffers(rules);
  if (d.OfferCount() > 0) d.SignSponsor(rules, d.Offer(0), true);
  d.BuildNotices(rules);
  for (int32_t i = 0; i < d.ContractCount(); ++i) (void)d.SponsorInterest(rules, d.Contract(i));
  if (d.ContractCount() > 0) d.EndContract(rules, d.Contract(0), true, &a);
  return 0;
}

StartingBank = 150000
StartingReputation = 45
CareerMessages
{
  RaceEarnings = You earned $RACE_INCOME
  ResearchComplete = FOCUS LEVEL done
  CarDamageFromLaps = CAR lost AMOUNT
  RepBetterSameBand = up
  RepWorseSameBand = down
}
ReputationMaintenance
{
  0-39 = 20-43
  40-69 = 10-19
  70-100 = 1-9
}
ReputationChangePerBand = 4
ReputationLabels
{
  0-39 = Rookie
  40-69 = Pro
  70-100 = Star
}
CarDepreciationPerLap = 0.3
CarDamageLevels
{
  light = 6
  heavy = 10
}
CarDepreciationByDamage
{
  light = 12
  heavy = 25
}
ResearchTime
{
  l1 = 3
  l2 = 5
  l3 = 9
}
ResearchTimeReductionMultiplier
{
  s0 = 0
  s1 = 0.3
  s2 = 0.55
}
ResearchCost
{
  l1 = 15000
  l2 = 33333
  l3 = 70000
}
ResearchCostMultipliers
{
  s0 = 1
  s1 = 1.35
  s2 = 2.1
}
CarCost
{
  b1 = 40000
  b2 = 65000
  b3 = 90000
  b4 = 120000
  b5 = 150000
}
CarRepairCost
{
  b1 = 9000
  b2 = 14000
  b3 = 21000
  b4 = 30000
  b5 = 41000
}
CarRepairCostMultiplier = 1.15
SponsorLocations
{
  Hood
  Quarter
  Roof
  Door
  Bumper
  Deck
}
SponsorValues
{
  v0 = 7500
  v1 = 7500
  v2 = 7500
  v3 = 7500
  v4 = 7500
  v5 = 7500
}
Sponsors
{
  Sponsor = Acme
  {
    Reputation = 30
    $PerRace = 20000
    ContractLength = 3
  }
  Sponsor = Bolt
  {
    Reputation = 50
    $PerRace = 6000
    ContractLength = 8
  }
}

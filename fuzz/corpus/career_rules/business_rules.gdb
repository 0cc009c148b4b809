CareerMessages
{
  RaceEarnings = Earned $RACE_INCOME today
  RepBetterSameBand = rep up
  RepWorseSameBand = rep down
  RepBetterHigherBand = rep up band
  RepWorseLowerBand = rep down band
  SponsorEndsContract = SPONSOR walks
  CarDamageFromLaps = CAR wore AMOUNT
  CarDamageLight = CAR light
  CarDamageHeavy = CAR heavy
  ResearchComplete = FOCUS reached LEVEL
  WonChampionship = Champion $SEASON_BONUS as PLACE
  EarnedEndOfSeasonBonus = Bonus $SEASON_BONUS for PLACE
  NoResearch = Buy research
  SponsorSpaceAvailable = Space free
  SponsorUnhappy = SPONSOR unhappy
  SponsorPossible = SPONSOR possible
  SponsorInterested = SPONSOR interested
}
ReputationMaintenance
{
  0-39 = 20-43
  40-69 = 10-19
  70-100 = 1-9
}
ReputationChangePerBand = 3
ReputationLabels
{
  1-39 = Rookie
  40-69 = Veteran
  70-100 = Legend
}
CarDepreciationPerLap = 0.2
CarDamageLevels = 1
CarDepreciationByDamage
{
  light = 10
  heavy = 30
}
ResearchTime
{
  l1 = 4
  l2 = 6
  l3 = 10
  l4 = 1
  l5 = 4
}
ResearchTimeReductionMultiplier
{
  s0 = 0
  s1 = 0.25
  s2 = 0.5
}
ResearchCost
{
  l1 = 10000
  l2 = 20000
  l3 = 40000
  l4 = 100
  l5 = 3000000000
}
ResearchCostMultipliers
{
  s0 = 1
  s1 = 1.5
  s2 = 2
}
CarCost
{
  b1 = 50000
  b2 = 80000
  b3 = 120000
  b4 = 160000
  b5 = 200000
}
CarRepairCost
{
  b1 = 10000
  b2 = 20000
  b3 = 30000
  b4 = 40000
  b5 = 50000
}
CarRepairCostMultiplier = 1.5
CarSellPrice
{
  b1 = 25000
  b2 = 40000
  b3 = 60000
  b4 = 80000
  b5 = 100000
}
CarMaxPerformancePenalty = 10
ResearchResults
{
  Short
  {
    L0 = 1, 2, 3, 4, 5, 6
    L1 = 2, 2, 2, 2, 2, 9
  }
  Speedway
  {
    L0 = 3, 0, 0, 0, 0, 0
  }
}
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
  v0 = 10000
  v1 = 10000
  v2 = 10000
  v3 = 10000
  v4 = 10000
  v5 = 10000
}
SponsorIntrestLevel
{
  Unhappy
  Happy
}
SponsorEndContractPenaltyMultiplier = 0.5
Sponsors
{
  Sponsor = Acme
  {
    Reputation = 30
    $PerRace = 25000
    ContractLength = 5
  }
  Sponsor = Zero
  {
    Reputation = 0
    $PerRace = 1000
    ContractLength = 5
  }
  Sponsor = High
  {
    Reputation = 90
    $PerRace = 1000
    ContractLength = 5
  }
  Sponsor = Long
  {
    Reputation = 10
    $PerRace = 5000
    ContractLength = 300
  }
}

ReputationMaintenance
{
  -5-2147483647 = 1-1
  9-3 = x
  1-2x = -2147483648-2147483647
}
ReputationChangePerBand = 2147483647
ReputationLabels
{
  0-100 = 
}
CarDepreciationPerLap = nan
ResearchCost
{
  a = 1e39
}
ResearchCostMultipliers
{
  s = -inf
}
ResearchTime
{
  a = 2147483647
}
ResearchTimeReductionMultiplier
{
  s = 1e30
}
CareerMessages
{
  RaceEarnings = $RACE_INCOME $RACE_INCOME %s %n
}

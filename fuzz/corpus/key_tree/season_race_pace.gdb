Oval
{
  AIRaceTimeSlow=3e38
  AIRaceTimeMid=-3e38
  Variance=1e-30
}

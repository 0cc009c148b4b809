// Sample event: a short banked oval.
Oval
{
  EventName = Stellwyn 250
  TrackName = Stellwyn Oval
  Location = Stellwyn
  VenueName = Stellwyn Motor Speedway
  QualifyLaps = 2
  RaceLaps = 250
  RaceTime = 90
}

// Sample event: a short banked oval.
Oval
{
  EventName = Stellwyn 250
  TrackName = Stellwyn Oval
  Location = Stellwyn
  VenueName = Stellwyn Motor Speedway
  QualifyLaps = 2
  // Session lengths in minutes, so that the whole weekend runs in one sitting.
  Practice4Duration = 10
  QualifyDuration = 10
  WarmupDuration = 5
  // No jets fly over before the race: the sample tree has no Jets.mas.
  Jet Flyover = NO
  RaceLaps = 250
  RaceTime = 90
  // The drivers in qualifying order, each with a lap time (seconds); the list's
  // own value is the track's qualifying pace.
  Qualifying = 36.0
  {
    Ada Harrow = 35.412
  }
}

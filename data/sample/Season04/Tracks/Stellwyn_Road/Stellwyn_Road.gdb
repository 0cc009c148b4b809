// Sample event: the same oval run as a second event of the season.
Stellwyn_Road
{
  EventName = Stellwyn 150
  TrackName = Stellwyn Oval Infield
  Location = Stellwyn
  VenueName = Stellwyn Motor Speedway
  QualifyLaps = 2
  // Session lengths in minutes, so that the whole weekend runs in one sitting.
  Practice4Duration = 10
  QualifyDuration = 10
  WarmupDuration = 5
  // No jets fly over before the race: the sample tree has no Jets.mas.
  Jet Flyover = NO
  RaceLaps = 150
  RaceTime = 60
}

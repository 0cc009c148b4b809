// Checks made as the front end starts a session: every car of the field must
// still be in the vehicle list, and the profile's track in the track list.
#pragma once

// Each active slot whose vehicle file no vehicle entry names (without regard to
// case) takes the first entry. Without entries nothing changes (logged).
void CheckFieldVehicles();
// The profile's "Scene File" must begin with some track entry's path (without
// regard to case); otherwise the current track is applied again. Without tracks
// nothing changes (logged).
void CheckProfileTrack();

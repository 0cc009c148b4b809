// AIDatabase: the track's waypoints and AI tuning. (Stand-in until the AI issue.)
#pragma once

class AIDatabase {
 public:
  void Init();
  void Restart();
  void Update();
  void Post();
};

extern AIDatabase gAIDatabase;

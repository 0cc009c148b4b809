// SearchGrid: the 8 by 8 grid over the track's instances. (Stand-in until the track-world issue.)
#pragma once

class SearchGrid {
 public:
  void Build();
  void Clear();
};

extern SearchGrid gSearchGrid;

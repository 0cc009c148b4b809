// Random: the project-wide random source. (Stand-in until the random-source issue.)
#pragma once

class Random {
 public:
  static void Seed();
};

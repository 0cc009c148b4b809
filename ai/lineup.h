#pragma once
#include <cstdint>

// The restart line-up: an outside line (the single-file caution line) and an
// inside line. Race control I-b (the caution line) builds the restart order; until
// then Add, Remove and MoveToEnd keep the outside line and count their calls.
class LineUp {
 public:
  void Add(int32_t slot, float time);
  void Remove(int32_t slot);
  void MoveToEnd(int32_t slot);
  void Clear() { outsideCount = insideCount = 0; }
  // The car at place n: entry n of the outside line, else of the inside line; -2 beyond both.
  int32_t CarAt(int32_t n) const;
  // From the grid: odd starting positions inside, even outside; empty positions skipped.
  void FromGrid();
  int32_t Count() const { return outsideCount + insideCount; }

  int32_t outside[48] = {};
  int32_t inside[48] = {};
  int32_t outsideCount = 0;
  int32_t insideCount = 0;
  int32_t calls = 0;
};

// Root-free Cholesky (L D L^T, row order, no pivoting) of a symmetric system whose
// non-zero pattern is fixed at load: Build works out the fill once and lists exactly
// the products each element needs, Solve then touches no zero. Row and column
// numbers are single bytes, so at most 256 rows.
//
// Storage through a row table: the lower triangle holds A on entry and L D after;
// the upper triangle receives the unit factor L^T; the right side b becomes lambda.
#pragma once
#include <cstdint>
#include <vector>

class SparsePlan {
 public:
  static constexpr int32_t kMaxRows = 256;

  // rows: the pattern (any non-zero counts; fill is written in as 1.0), right side
  // set to 1.0. False for n outside 1..256.
  bool Build(double** rows, double* rightSide, int32_t n);
  // Factors in place and solves. A pivot that is not finite, or not above 1e-12 of
  // its row's assembled diagonal, decouples its row exactly as a release does
  // (lambda 0, the rest solved without it). Returns the number of such rows.
  int32_t Solve(double** rows, double* rightSide, int32_t n);
  // Solves once more with the factors the last Solve left in rows (nothing assembled
  // or factored again); a row Solve decoupled gets 0. False before any Solve.
  bool SolveFactored(double** rows, double* rightSide, int32_t n) const;
  void Free();
  bool Empty() const { return columns_.empty(); }
  // Elements of the factor on and below the diagonal.
  int32_t FactorElements() const { return factorElements_; }

 private:
  struct Column {
    int32_t count;  // entries
    int32_t first;  // into entries_
  };
  struct Entry {
    uint8_t row;
    uint8_t count;  // indices in the pool; up to 255 (m < row < 256)
    int32_t first;
  };

  // Forward and back substitution of b through the factors in a; decoupled rows get 0.
  void Substitute(double** a, double* b, int32_t n) const;

  std::vector<Column> columns_;    // n + 1; column n is the right side
  std::vector<Entry> backRows_;    // n: columns j > r non-zero in row r
  std::vector<Entry> entries_;
  std::vector<uint8_t> pool_;
  std::vector<double> diagonal_;   // the assembled diagonal, kept for the pivot test
  std::vector<uint8_t> decoupled_;  // rows the last Solve decoupled
  bool factored_ = false;
  int32_t n_ = 0;
  int32_t factorElements_ = 0;
};

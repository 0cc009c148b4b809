// Fixed-topology solvers for the two common car models: static matrix storage, a
// pattern fixed when the program starts, and the same L D L^T in row order as the
// sparse plan (the fixed pattern creates no fill). A model read with one of these
// patterns solves in this shared storage; only one such model is solved at a time,
// between its Solve and its ApplyConstraintForces.
#pragma once
#include <cstdint>

#include "vehicle/sparse_plan.h"

class GeneratedModel {
 public:
  static constexpr int32_t kMaxRows = 40;
  struct Group {
    int32_t firstRow, rowCount;  // rows firstRow .. firstRow + rowCount - 1
    int32_t extraRow;            // one more row of the group, or -1
  };
  struct Coupling {
    int32_t a, b;  // group indices
  };

  GeneratedModel(int32_t n, const Group* groups, int32_t groupCount, const Coupling* couplings,
                 int32_t couplingCount);
  GeneratedModel(const GeneratedModel&) = delete;
  GeneratedModel& operator=(const GeneratedModel&) = delete;

  double* RightSide() { return rightSide_; }
  double* Storage() { return storage_; }
  double** RowTable() { return rows_; }
  bool HasSize(int32_t count) const { return count == n_; }
  // Compares the strict upper triangle's non-zeros with this model's pattern.
  bool MatchesPattern(double** rows, int32_t count) const;
  // Returns the rows decoupled for a vanished pivot (see SparsePlan::Solve).
  int32_t FactorAndSolve();
  // Another right side through the factors the last FactorAndSolve left.
  bool SolveFactored(double* b) { return plan_.SolveFactored(rows_, b, n_); }
  void ReleaseRow(int32_t i);
  // Every pattern element on and below the diagonal, and the right side.
  void Zero();
  int32_t FactorElements() const { return plan_.FactorElements(); }

 private:
  bool Coupled(int32_t r, int32_t c) const { return pattern_[r * kMaxRows + c] != 0; }

  int32_t n_ = 0;
  // The whole square, so every row pointer stays inside the array.
  double storage_[kMaxRows * kMaxRows] = {};
  double* rows_[kMaxRows] = {};
  double rightSide_[kMaxRows] = {};
  uint8_t pattern_[kMaxRows * kMaxRows] = {};
  SparsePlan plan_;
};

// 0: four independent corners (40 rows); 1: rear axle (34 rows); else none.
GeneratedModel* GetGeneratedModel(int32_t index);

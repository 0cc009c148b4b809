/*
 * Build turns a non-zero pattern into index lists, and Solve replays them to factor the matrix in
 * place. entries_ holds the columns' lists first, then one forward-substitution list per row,
 * found through columns_[n]; backRows_ serves the backward pass. Solve marks dropped rows in
 * decoupled_ and hands over to Substitute. SolveFactored goes straight to Substitute, so the row
 * table must still hold what the last Solve left there.
 */
#include "vehicle/sparse_plan.h"

#include <cmath>

bool SparsePlan::Build(double** a, double* b, int32_t n) {
  Free();
  // Free has already run, so a refused size leaves the plan empty rather than keeping the old one.
  if (n < 1 || n > kMaxRows) return false;
  n_ = n;
  // Symbolic factorisation in the matrix itself: (r, k) is non-zero in the factor when
  // the pattern has it or some earlier column links r and k (fill).
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c <= r; ++c) {
      const bool nz = a[r][c] != 0.0 || a[c][r] != 0.0 || r == c;
      a[r][c] = nz ? 1.0 : 0.0;
    }
    b[r] = 1.0;
  }
  for (int32_t k = 0; k < n; ++k)
    for (int32_t r = k + 1; r < n; ++r) {
      if (a[r][k] != 0.0) continue;
      // Columns go left to right because fill in column k depends on fill already found in columns
      // m < k. If rows 1 and 2 both link to row 0, (2, 1) becomes non-zero here.
      for (int32_t m = 0; m < k; ++m)
        if (a[r][m] != 0.0 && a[k][m] != 0.0) {
          a[r][k] = 1.0;
          break;
        }
    }
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = r + 1; c < n; ++c) a[r][c] = a[c][r];

  auto add_entry = [this](int32_t row, auto&& wanted, int32_t limit) {
    Entry e{static_cast<uint8_t>(row), 0, static_cast<int32_t>(pool_.size())};
    for (int32_t m = 0; m < limit; ++m)
      if (wanted(m)) {
        pool_.push_back(static_cast<uint8_t>(m));
        ++e.count;
      }
    entries_.push_back(e);
  };
  columns_.resize(n + 1);
  for (int32_t k = 0; k < n; ++k) {
    columns_[k] = {0, static_cast<int32_t>(entries_.size())};
    for (int32_t r = k; r < n; ++r) {
      if (a[r][k] == 0.0) continue;
      // The diagonal is always in the pattern and r starts at k, so each column's first entry is
      // its pivot; Solve relies on that as e[0].
      add_entry(r, [&](int32_t m) { return a[r][m] != 0.0 && a[k][m] != 0.0; }, k);
      ++columns_[k].count;
      ++factorElements_;
    }
  }
  columns_[n] = {n, static_cast<int32_t>(entries_.size())};
  // One entry per row, even with an empty list, so Solve and Substitute can index them directly by
  // row.
  for (int32_t r = 0; r < n; ++r) add_entry(r, [&](int32_t m) { return a[r][m] != 0.0; }, r);
  backRows_.resize(n);
  for (int32_t r = 0; r < n; ++r) {
    Entry e{static_cast<uint8_t>(r), 0, static_cast<int32_t>(pool_.size())};
    for (int32_t j = r + 1; j < n; ++j)
      if (a[j][r] != 0.0) {
        pool_.push_back(static_cast<uint8_t>(j));
        ++e.count;
      }
    backRows_[r] = e;
  }
  diagonal_.assign(n, 0.0);
  decoupled_.assign(n, 0);
  factored_ = false;
  return true;
}

int32_t SparsePlan::Solve(double** a, double* b, int32_t n) {
  if (n != n_ || columns_.empty()) return 0;
  const uint8_t* pool = pool_.data();
  for (int32_t k = 0; k < n; ++k) diagonal_[k] = a[k][k], decoupled_[k] = 0;
  factored_ = true;
  const Entry* rhs = &entries_[columns_[n].first];
  int32_t decoupled = 0;
  for (int32_t k = 0; k < n; ++k) {
    const Entry* e = &entries_[columns_[k].first];
    const int32_t count = columns_[k].count;
    // For rows (4, 2) and (2, 3), column 0 leaves 2 below the pivot and 0.5 above, so the second
    // pivot is 3 - 0.5 * 2 = 2.
    double pivot = a[k][k];
    for (int32_t i = 0; i < e[0].count; ++i) {
      const int32_t m = pool[e[0].first + i];
      pivot -= a[m][k] * a[k][m];
    }
    // The negated test also catches NaN, and a zero diagonal with a zero pivot fails it.
    if (!(std::isfinite(pivot) && pivot > 1e-12 * diagonal_[k])) {
      // Redundant or massless: this row goes as a released one would, with every
      // element of its row and column zero, so the others are solved without it.
      ++decoupled;
      decoupled_[k] = 1;
      a[k][k] = 1.0;
      // The lists are fixed, so later columns still visit k; the zeros make those products vanish.
      for (int32_t j = 1; j < count; ++j) {
        a[e[j].row][k] = 0.0;
        a[k][e[j].row] = 0.0;
      }
      for (int32_t i = 0; i < rhs[k].count; ++i) {
        const int32_t m = pool[rhs[k].first + i];
        a[k][m] = 0.0;
        a[m][k] = 0.0;
      }
      continue;
    }
    a[k][k] = pivot;
    const double d = 1.0 / pivot;
    for (int32_t j = 1; j < count; ++j) {
      const int32_t i = e[j].row;
      double v = a[i][k];
      for (int32_t t = 0; t < e[j].count; ++t) {
        const int32_t m = pool[e[j].first + t];
        v -= a[m][k] * a[i][m];
      }
      a[i][k] = v;
      a[k][i] = d * v;
    }
  }
  Substitute(a, b, n);
  return decoupled;
}

bool SparsePlan::SolveFactored(double** a, double* b, int32_t n) const {
  if (n != n_ || !factored_) return false;
  Substitute(a, b, n);
  return true;
}

void SparsePlan::Substitute(double** a, double* b, int32_t n) const {
  const uint8_t* pool = pool_.data();
  const Entry* rhs = &entries_[columns_[n].first];
  for (int32_t k = 0; k < n; ++k) {
    if (decoupled_[k]) {
      b[k] = 0.0;
      continue;
    }
    double bk = b[k];
    for (int32_t t = 0; t < rhs[k].count; ++t) {
      const int32_t m = pool[rhs[k].first + t];
      bk -= a[k][m] * b[m];
    }
    // The lower triangle still carries the pivots, so the division belongs in this pass; the
    // backward one uses the unit factor and needs none.
    b[k] = (1.0 / a[k][k]) * bk;
  }
  // The last row has nothing to its right, so it is already final.
  for (int32_t k = n - 2; k >= 0; --k) {
    const Entry& e = backRows_[k];
    double bk = b[k];
    for (int32_t t = 0; t < e.count; ++t) {
      const int32_t j = pool[e.first + t];
      bk -= a[k][j] * b[j];
    }
    b[k] = bk;
  }
}

void SparsePlan::Free() {
  columns_.clear();
  columns_.shrink_to_fit();
  backRows_.clear();
  backRows_.shrink_to_fit();
  entries_.clear();
  entries_.shrink_to_fit();
  pool_.clear();
  pool_.shrink_to_fit();
  diagonal_.clear();
  diagonal_.shrink_to_fit();
  decoupled_.clear();
  decoupled_.shrink_to_fit();
  factored_ = false;
  n_ = 0;
  factorElements_ = 0;
}

#include "vehicle/generated_model.h"

namespace {

using Group = GeneratedModel::Group;
using Coupling = GeneratedModel::Coupling;

// Four corners, each a wheel on its spindle by a joint (J) and a hinge (H), each
// spindle on the body by five bars (B).
constexpr Group kCornerGroups[] = {
    {0, 3, -1},   {3, 3, -1},   {6, 2, -1},   {8, 2, -1},   // J1 J2 H1 H2
    {10, 3, -1},  {13, 3, -1},  {16, 2, -1},  {18, 2, -1},  // J3 J4 H3 H4
    {20, 5, -1},  {25, 5, -1},  {30, 5, -1},  {35, 5, -1},  // B1 B2 B3 B4
};
constexpr Coupling kCornerCouplings[] = {
    {0, 2}, {0, 8},  {2, 8},  {1, 3},  {1, 9},  {3, 9},  {4, 6},  {4, 10},  {6, 10},
    {5, 7}, {5, 11}, {7, 11}, {8, 9},  {8, 10}, {8, 11}, {9, 10}, {9, 11}, {10, 11},
};

// Rear wheels on an axle (RA), the axle on the body by a joint and a bar (AX), two
// front corners (FX, FY with their bars BX, BY).
constexpr Group kAxleGroups[] = {
    {0, 10, -1},   // RA
    {10, 5, -1},   // FX
    {15, 3, 21},   // AX
    {18, 3, 22},   // FY: 18-20, 22 and 23 (the second extra row below)
    {24, 5, -1},   // BX
    {29, 5, -1},   // BY
    {23, 1, -1},   // FY's last row, coupled as FY
};
constexpr Coupling kAxleCouplings[] = {
    {0, 2}, {1, 4}, {2, 4}, {2, 5}, {3, 5}, {4, 5}, {3, 6}, {6, 5},
};

GeneratedModel gIndependentCornersModel(40, kCornerGroups, 12, kCornerCouplings, 18);
GeneratedModel gRearAxleModel(34, kAxleGroups, 7, kAxleCouplings, 8);

}  // namespace

GeneratedModel::GeneratedModel(int32_t n, const Group* groups, int32_t groupCount, const Coupling* couplings,
                               int32_t couplingCount)
    : n_(n) {
  for (int32_t i = 0; i < n_; ++i) rows_[i] = storage_ + i * kMaxRows;
  int32_t rowGroup[kMaxRows];
  for (int32_t g = 0; g < groupCount; ++g) {
    for (int32_t r = 0; r < groups[g].rowCount; ++r) rowGroup[groups[g].firstRow + r] = g;
    if (groups[g].extraRow >= 0) rowGroup[groups[g].extraRow] = g;
  }
  bool linked[16][16] = {};
  for (int32_t g = 0; g < groupCount; ++g) linked[g][g] = true;
  for (int32_t c = 0; c < couplingCount; ++c) {
    linked[couplings[c].a][couplings[c].b] = true;
    linked[couplings[c].b][couplings[c].a] = true;
  }
  for (int32_t r = 0; r < n_; ++r)
    for (int32_t c = 0; c < n_; ++c) {
      pattern_[r * kMaxRows + c] = linked[rowGroup[r]][rowGroup[c]] ? 1 : 0;
      rows_[r][c] = pattern_[r * kMaxRows + c];
    }
  plan_.Build(rows_, rightSide_, n_);
}

bool GeneratedModel::MatchesPattern(double** rows, int32_t count) const {
  if (count != n_) return false;
  for (int32_t r = 0; r < n_; ++r)
    for (int32_t c = r + 1; c < n_; ++c)
      if ((rows[r][c] != 0.0) != Coupled(r, c)) return false;
  return true;
}

int32_t GeneratedModel::FactorAndSolve() { return plan_.Solve(rows_, rightSide_, n_); }

void GeneratedModel::ReleaseRow(int32_t i) {
  if (i < 0 || i >= n_) return;
  for (int32_t c = 0; c < i; ++c)
    if (Coupled(i, c)) rows_[i][c] = 0.0;
  for (int32_t r = i + 1; r < n_; ++r)
    if (Coupled(r, i)) rows_[r][i] = 0.0;
  rows_[i][i] = 1.0;
  rightSide_[i] = 0.0;
}

void GeneratedModel::Zero() {
  for (int32_t r = 0; r < n_; ++r) {
    for (int32_t c = 0; c <= r; ++c)
      if (Coupled(r, c)) rows_[r][c] = 0.0;
    rightSide_[r] = 0.0;
  }
}

GeneratedModel* GetGeneratedModel(int32_t index) {
  if (index == 0) return &gIndependentCornersModel;
  if (index == 1) return &gRearAxleModel;
  return nullptr;
}

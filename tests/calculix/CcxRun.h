#ifndef QUORVEL_CCXRUN_H
#define QUORVEL_CCXRUN_H

#include <array>
#include <map>
#include <string>
#include <vector>

#include "ProgramRun.h"

// ccx (QUORVEL_CCX, built with external behaviours by scripts/calculix.sh)
// on one deck in a fresh folder, with libQUORVELUMAT.so on its library path,
// on threads threads (OMP_NUM_THREADS), and what its .dat file and standard
// output say.
struct CcxResult {
  testsupport::RunResult run;
  // *EL PRINT S of integration point 1 of element 1, per printed time.
  std::vector<std::array<double, 6>> stress;
  // *NODE PRINT U per node, at the last printed time.
  std::map<int, std::array<double, 3>> displacement;
  // *NODE PRINT, TOTALS=ONLY RF, per printed time.
  std::vector<std::array<double, 3>> reaction;
  std::vector<double> times;  // of the reactions
  // Newton per converged increment: the largest residual force of each
  // iteration; and the attempts cut back.
  std::vector<std::vector<double>> residuals;
  int cutBacks = 0;
};

CcxResult RunCcx(const std::string& deck, int threads = 1);

// A structured block of C3D8 elements, nx x ny x nz over lx x ly x lz,
// without the elements whose centre lies within holeRadius of the axis
// x = lx/2, y = ly/2 (0: none). Node sets: NALL, X0, X1, Z0, Z1 (faces),
// ORIGIN (the node at 0, 0, 0); element set EALL.
struct Block {
  std::string text;
  std::map<int, std::array<double, 3>> nodes;
  std::vector<int> z1;  // the nodes of the face z = lz
};
Block MakeBlock(int nx, int ny, int nz, double lx, double ly, double lz, double holeRadius = 0.0);

// The card of Quorvel's material for ccx under the name MATERIAL... : the
// PROPS given, DEPVAR 12 (or the counts given).
std::string CcxCard(const std::string& tag, const std::vector<double>& props, int depvar = 12);
std::string CcxName(const std::string& tag);

#endif

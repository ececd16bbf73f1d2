#ifndef FNV_MODEDECK_H
#define FNV_MODEDECK_H

#include <string>

#include "LoadingHistory.h"

// A one-element input deck (one C3D8 cube of edge 100) that drives a material card
// through a loading history of a standard mode as `fnv drive` does, so that a
// user can check a solver setup against fnv drive's stresses:
//   uniaxial      u_1 = (lambda - 1) x_1, the lateral faces free;
//   equibiaxial   u_1 = (lambda - 1) x_1, u_2 = (lambda - 1) x_2, face 3 free;
//   pure shear    u_1 = (lambda - 1) x_1, u_2 = 0, face 3 free;
//   simple shear  u_1 = gamma x_2, u_2 = u_3 = 0 (every node).
// The symmetry planes x_i = 0 hold u_i = 0, so the deformation is
// homogeneous. The displacements follow the history's rows as an amplitude
// in total time (from 0, the undeformed start one step before the first
// row), with fixed increments equal to the rows' steps: one *STEP per run of
// equal steps, so every increment ends on a row. The Cauchy stress at the
// integration points and the total reaction force on the loaded face are
// printed in the .dat file at every increment.
class ModeDeck {
public:
  // For the modes above (std::invalid_argument for biaxial, general or a
  // quasi-static record). card: the material card (MaterialCard::Text);
  // materialName: its name in *MATERIAL, NAME=.
  static std::string Text(const std::string& card, const std::string& materialName, const LoadingHistory& history);

  // The modes of the decks that fnv export --decks writes.
  static const TestMode kModes[4];
  // Their history, as a file of fnv drive (time and the mode's control):
  // 0.1 s apart for 4 s, the stretch up from 1 to 1.5 and back (simple
  // shear: the shear up to 0.5 and back).
  static std::string HistoryFile(TestMode mode);
};

#endif

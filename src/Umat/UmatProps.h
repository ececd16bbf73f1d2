#ifndef FNV_UMATPROPS_H
#define FNV_UMATPROPS_H

#include "SolverUpdate.h"

// The sizes a solver passes to the user material and its PROPS, checked
// before anything is computed: NTENS = 6 with NDI = 3 and NSHR = 3 (solid
// elements: the stress 11, 22, 33, 12, 13, 23), NSTATV = 12 (the state of
// SolverUpdate, *DEPVAR 12), NPROPS = 19 (*USER MATERIAL, CONSTANTS=19, the
// layout of SolverParameters::ToProps) and the PROPS themselves by the rules
// of the material file (SolverParameters::FromProps).
class UmatProps {
public:
  static constexpr int kTensor = 6;
  static constexpr int kDirect = 3;
  static constexpr int kShear = 3;
  static constexpr int kStateVariables = SolverLayout::kState;
  static constexpr int kProps = SolverLayout::kProps;

  // The rule a call breaks, as one sentence; empty when none.
  struct Rule {
    char text[256] = {};
    bool Broken() const { return text[0] != '\0'; }
  };

  // True and the parameters when every check passes; else false and the
  // first rule broken.
  static bool Read(int ntens, int ndi, int nshr, int nstatv, const double* props, int nprops,
                   SolverParameters& parameters, Rule& rule);
};

#endif

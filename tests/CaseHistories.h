#ifndef QUORVEL_CASEHISTORIES_H
#define QUORVEL_CASEHISTORIES_H

#include <string>
#include <vector>

#include "FNVModel.h"

// The loading of the two model cases, with the very expressions of
// Quorvel.cpp (Fig3aCyclicLoading, Fig3bMultipleStressRelaxation), so that
// the examples and the tests hold the exact doubles the cases compute.
namespace casehistories {

constexpr int kCyclicRows = 1981;      // steps 0 ... 1980, 0.1 s apart
constexpr int kRelaxationRows = 3000;  // samples 0 ... 2999 of each run
constexpr int kRelaxationRuns = 3;

// Axial stretch of the cyclic case at a step.
double CyclicStretch(int step);
// Axial stretches of relaxation run 0, 1 or 2, all samples.
std::vector<double> RelaxationStretches(int run);
// The time of a step 0.1 s apart as a short decimal: "0", "0.1", "12.3".
std::string TenthsText(int step);

// The models configured as the cases configure them.
void ConfigureCyclic(FNVModel& model);
void ConfigureRelaxation(FNVModel& model);

}  // namespace casehistories

#endif

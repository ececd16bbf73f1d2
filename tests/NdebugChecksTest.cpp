// The sources compiled as another build might compile them, with -DNDEBUG on
// the command line: the checks of the tensor utility, the model and the
// matrix library must still fire with the standard assertion diagnostic.

#ifndef NDEBUG
#error "this test exists to be compiled with -DNDEBUG"
#endif

#include <gtest/gtest.h>

#include <string>

#include "FNVModel.h"
#include "HelperFunction.h"
#include "Integrator.h"
#include "Matrix.h"
#include "MatrixSolverDirect.h"
#include "TestSupport.h"

namespace {

// glibc: "<program>: <file>:<line>: <function>: Assertion `<condition>' failed."
std::string Diagnostic(const char* file, const char* function, const char* condition) {
  return testsupport::RegexQuote(file) + ":[0-9]+: .*" + testsupport::RegexQuote(function) +
         ".*: Assertion `" + testsupport::RegexQuote(condition) + "' failed";
}

TEST(NdebugChecksDeathTest, TensorUtilityChecksStayOn) {
  HelperFunction h;
  Tensor A(3, Vector(3, 1.0)), B(3, Vector(2, 1.0));
  EXPECT_DEATH(h.Add(A, B), Diagnostic("HelperFunction.cpp", "HelperFunction::Add",
                                       "A[0].size() == B[0].size()"));
  Tensor singular(3, Vector(3, 1.0));
  EXPECT_DEATH(h.Inverse(singular),
               Diagnostic("HelperFunction.cpp", "HelperFunction::Inverse", "det != 0.0"));
}

TEST(NdebugChecksDeathTest, ModelChecksStayOn) {
  FNVModel model;
  model.SetNeoHookeanMaterialParams(1.0, 1.0, 1.0);
  Tensor F(2, Vector(3, 1.0)), F_old(3, Vector(3, 0.0)), Soe = F_old, Be = F_old, S = F_old;
  EXPECT_DEATH(model.CalculateStress(F, F_old, Soe, Be, 0.1, S, FNVModel::CauchyStress,
                                     FNVModel::UniaxialLoading),
               Diagnostic("FNVModel.cpp", "FNVModel::CalculateStress", "HObj.Is3x3(F)"));
}

TEST(NdebugChecksDeathTest, MatrixLibraryChecksStayOn) {
  EXPECT_DEATH(Tavik::Matrix<double>(2, 3, 1.0).GetValue(2, 0),
               Diagnostic("Matrix.h", "ElementIndex", "row < number_of_rows"));
  Tavik::Matrix<double> two(2, 2, 1.0);
  Vector y(3);
  EXPECT_DEATH(Tavik::IntegrateBackwardEuler(two, y, 0.1),
               Diagnostic("Integrator.cpp", "IntegrateBackwardEuler", "y.size() == a.number_of_columns"));
}

}  // namespace

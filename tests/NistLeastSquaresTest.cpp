// The least-squares layer on six NIST StRD nonlinear regression problems,
// from both of their starting points, against the certified values (computed
// by NIST in 128-bit arithmetic). Derivatives come from the layer's own
// finite differences, as they will for the material model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "LeastSquaresProblem.h"

namespace {

using Model = std::function<double(double x, const double* b)>;

struct NistProblem {
  std::vector<std::string> names;
  std::vector<double> start1, start2, certified, certified_sd;
  double certified_ssr = 0.0;
  std::vector<double> x, y;
};

// Reads a StRD file: the header states the lines of the starting and
// certified values and of the data ("(lines 41 to 44)"), CRLF line ends.
NistProblem ReadNist(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  auto range = [&](const std::string& label, int& first, int& last) {
    const std::regex pattern(label + R"(\s*\(lines (\d+) to (\d+)\))");
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_search(line, m, pattern)) {
        first = std::stoi(m[1]);
        last = std::stoi(m[2]);
        return;
      }
    }
    throw std::runtime_error(path + ": no " + label);
  };
  int s0, s1, d0, d1, c0, c1;
  range("Starting Values", s0, s1);
  range("Certified Values", c0, c1);
  range("Data", d0, d1);
  NistProblem p;
  for (int i = s0; i <= s1; ++i) {
    std::istringstream row(lines[i - 1]);
    std::string name, eq;
    double a, b, c, d;
    row >> name >> eq >> a >> b >> c >> d;
    p.names.push_back(name);
    p.start1.push_back(a);
    p.start2.push_back(b);
    p.certified.push_back(c);
    p.certified_sd.push_back(d);
  }
  for (int i = c0; i <= c1; ++i) {
    const std::string& line = lines[i - 1];
    if (line.rfind("Residual Sum of Squares:", 0) == 0)
      p.certified_ssr = std::stod(line.substr(line.find(':') + 1));
  }
  for (int i = d0; i <= d1; ++i) {
    std::istringstream row(lines[i - 1]);
    double yv, xv;
    row >> yv >> xv;
    p.y.push_back(yv);
    p.x.push_back(xv);
  }
  return p;
}

class CurveResiduals : public LeastSquares::ResidualBlock {
public:
  CurveResiduals(const NistProblem& problem, Model model) : problem_(problem), model_(std::move(model)) {}
  int NumResiduals() const override { return static_cast<int>(problem_.x.size()); }
  bool Evaluate(const double* b, double* r) const override {
    for (std::size_t i = 0; i < problem_.x.size(); ++i) r[i] = problem_.y[i] - model_(problem_.x[i], b);
    return true;
  }

private:
  const NistProblem& problem_;
  Model model_;
};

// Log relative error: the number of agreeing significant digits.
double Digits(double value, double reference) {
  if (value == reference) return 17.0;
  return -std::log10(std::fabs(value - reference) / std::fabs(reference));
}

struct NistCase {
  const char* file;
  int start;  // 1 or 2
  Model model;
  // The certified solution is out of reach from this start: the layer must
  // say it did not converge instead. From start 1 of BoxBOD (b = 1, 1) the
  // solver runs b2 up onto the plateau 1 - exp(-b2 x) = 1, where the
  // Jacobian loses a column.
  bool reached = true;
  // Parameters the layer judges not identifiable at the certified solution.
  std::vector<std::string> unidentified = {};
};

// Names the case in test listings (the default would print raw bytes).
void PrintTo(const NistCase& c, std::ostream* os) { *os << c.file << " from start " << c.start; }

std::string SourceDir() {
  const char* dir = std::getenv("QUORVEL_SOURCE_DIR");
  return dir ? dir : ".";
}

double Power(double base, double exponent) { return std::pow(base, exponent); }

const Model kMisra1a = [](double x, const double* b) { return b[0] * (1.0 - std::exp(-b[1] * x)); };
const Model kDanWood = [](double x, const double* b) { return b[0] * Power(x, b[1]); };
const Model kRat43 = [](double x, const double* b) {
  return b[0] / Power(1.0 + std::exp(b[1] - b[2] * x), 1.0 / b[3]);
};
const Model kMGH09 = [](double x, const double* b) {
  return b[0] * (x * x + x * b[1]) / (x * x + x * b[2] + b[3]);
};
const Model kThurber = [](double x, const double* b) {
  const double x2 = x * x, x3 = x2 * x;
  return (b[0] + b[1] * x + b[2] * x2 + b[3] * x3) / (1.0 + b[4] * x + b[5] * x2 + b[6] * x3);
};

// b2 of MGH09 has a certified standard deviation above its value (relative
// 1.03), and b2, b3, b4 share a direction whose relative standard deviation is
// 1.27: eleven points do not determine them.
const std::vector<std::string> kMGH09Poor = {"b2", "b3", "b4"};

class Nist : public ::testing::TestWithParam<NistCase> {};

TEST_P(Nist, CertifiedValuesFromTheStart) {
  const NistCase& c = GetParam();
  const NistProblem data = ReadNist(SourceDir() + "/tests/data/nist/" + c.file);
  LeastSquares::LeastSquaresProblem problem;
  const std::vector<double>& start = c.start == 1 ? data.start1 : data.start2;
  for (std::size_t j = 0; j < data.names.size(); ++j) {
    LeastSquares::Parameter parameter;
    parameter.name = data.names[j];
    parameter.start = start[j];
    problem.AddParameter(parameter);
  }
  problem.AddBlock(std::make_shared<CurveResiduals>(data, c.model));
  LeastSquares::SolveOptions options;
  options.max_iterations = 500;
  const LeastSquares::Result result = problem.Solve(options);
  const LeastSquares::Statistics& s = result.statistics;

  if (!c.reached) {
    EXPECT_FALSE(result.converged) << result.note;
    EXPECT_FALSE(result.ErrorBars());
    return;
  }
  EXPECT_EQ(s.unidentified, c.unidentified) << s.identifiability_note;
  ASSERT_TRUE(result.converged) << result.note;
  ASSERT_TRUE(s.covariance_ok) << s.identifiability_note;
  EXPECT_GE(Digits(s.ssr, data.certified_ssr), 6.0) << s.ssr;
  EXPECT_EQ(s.dof, static_cast<int>(data.x.size() - data.names.size()));
  for (std::size_t j = 0; j < data.names.size(); ++j) {
    SCOPED_TRACE(data.names[j]);
    EXPECT_GE(Digits(result.estimates[j], data.certified[j]), 6.0) << result.estimates[j];
    EXPECT_GE(Digits(s.estimates[j].standard_error, data.certified_sd[j]), 3.0)
        << s.estimates[j].standard_error;
  }
}

std::string CaseName(const ::testing::TestParamInfo<NistCase>& info) {
  std::string name = info.param.file;
  name = name.substr(0, name.find('.'));
  return name + "_start" + std::to_string(info.param.start);
}

INSTANTIATE_TEST_SUITE_P(
    StRD, Nist,
    ::testing::Values(NistCase{"Misra1a.dat", 1, kMisra1a}, NistCase{"Misra1a.dat", 2, kMisra1a},
                      NistCase{"DanWood.dat", 1, kDanWood}, NistCase{"DanWood.dat", 2, kDanWood},
                      NistCase{"BoxBOD.dat", 1, kMisra1a, false}, NistCase{"BoxBOD.dat", 2, kMisra1a},
                      NistCase{"Rat43.dat", 1, kRat43}, NistCase{"Rat43.dat", 2, kRat43},
                      NistCase{"MGH09.dat", 1, kMGH09, true, kMGH09Poor},
                      NistCase{"MGH09.dat", 2, kMGH09, true, kMGH09Poor},
                      NistCase{"Thurber.dat", 1, kThurber}, NistCase{"Thurber.dat", 2, kThurber}),
    CaseName);

}  // namespace

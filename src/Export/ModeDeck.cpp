#include "ModeDeck.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "NumberFormat.h"
#include "VisibleText.h"

namespace {

// The unit cube's nodes, numbered as C3D8 wants them (the face x_3 = 0
// counter-clockwise, then x_3 = 1), and the node sets of its faces.
// Edge 100: the nodal forces are far above the 1e-6 below which ccx takes a
// residual force as zero, so that Newton converges to the printed digits.
const char* const kMesh =
    "*NODE, NSET=NALL\n"
    "1, 0, 0, 0\n2, 100, 0, 0\n3, 100, 100, 0\n4, 0, 100, 0\n"
    "5, 0, 0, 100\n6, 100, 0, 100\n7, 100, 100, 100\n8, 0, 100, 100\n"
    "*ELEMENT, TYPE=C3D8, ELSET=EALL\n"
    "1, 1, 2, 3, 4, 5, 6, 7, 8\n"
    "*NSET, NSET=X0\n1, 4, 5, 8\n*NSET, NSET=X1\n2, 3, 6, 7\n"
    "*NSET, NSET=Y0\n1, 2, 5, 6\n*NSET, NSET=Y1\n3, 4, 7, 8\n"
    "*NSET, NSET=Z0\n1, 2, 3, 4\n";

}  // namespace

const TestMode ModeDeck::kModes[4] = {TestMode::Uniaxial, TestMode::Equibiaxial, TestMode::PureShear,
                                      TestMode::SimpleShear};

std::string ModeDeck::HistoryFile(TestMode mode) {
  const bool shear = mode == TestMode::SimpleShear;
  const NumberFormat format(0);
  std::string text = std::string("# The history of fnv export's one-element deck ") + TestModes::Name(mode) +
                     ".inp: fnv drive MATERIAL " + TestModes::Name(mode) + ".csv --mode " + TestModes::Name(mode) +
                     "\ntime," + TestModes::ControlNames(mode)[0] + "\n";
  for (int k = 1; k <= 40; ++k) {
    const int up = k <= 20 ? k : 40 - k;
    text += std::to_string(k / 10) + "." + std::to_string(k % 10) + ",";
    format.Append(text, (shear ? 0.0 : 1.0) + 0.025 * up);
    text += "\n";
  }
  return text;
}

std::string ModeDeck::Text(const std::string& card, const std::string& materialName, const LoadingHistory& history) {
  const TestMode mode = history.Mode();
  if (mode != TestMode::Uniaxial && mode != TestMode::Equibiaxial && mode != TestMode::PureShear &&
      mode != TestMode::SimpleShear)
    throw std::invalid_argument("a one-element deck is written for uniaxial, equibiaxial, pure-shear and "
                                "simple-shear histories");
  if (!history.Timed() || history.Size() < 1) throw std::invalid_argument("a one-element deck needs a timed history");
  const NumberFormat format(0);
  auto number = [&](double x) {
    std::string s;
    format.Append(s, x);
    return s;
  };
  const bool shear = mode == TestMode::SimpleShear;
  // The path escaped as in every comment line of fnv: a line break in it
  // cannot start a keyword line of the deck.
  std::string text =
      "** One element driven through " + VisibleText::Path(history.Source()) + " (" + TestModes::Name(mode) + ")\n";
  text += kMesh;
  text += card;
  text += "*SOLID SECTION, ELSET=EALL, MATERIAL=" + materialName + "\n";
  // The amplitude: the displacement per unit length, lambda - 1 or gamma.
  const double start = history.Time(0) - history.Step(0);
  text += "*AMPLITUDE, NAME=HISTORY, TIME=TOTAL TIME\n0, 0\n";
  for (std::size_t row = 0; row < history.Size(); ++row) {
    const double control = history.Deformation(row)[0];
    text += number(history.Time(row) - start) + ", " + number(shear ? control : control - 1.0) + "\n";
  }
  // The runs of equal steps, one *STEP each.
  std::size_t row = 0;
  bool first = true;
  while (row < history.Size()) {
    std::size_t end = row + 1;
    while (end < history.Size() && history.Step(end) == history.Step(row)) ++end;
    const double duration = (history.Time(end - 1) - (row == 0 ? start : history.Time(row - 1)));
    text += "*STEP, NLGEOM, INC=" + std::to_string(end - row + 10) + "\n";
    text += "*STATIC, DIRECT\n" + number(history.Step(row)) + ", " + number(duration) + "\n";
    // Newton to the digits printed, not to ccx's default 0.5 % of the force.
    text += "*CONTROLS, PARAMETERS=FIELD, FIELD=DISPLACEMENT\n1e-9, 1e-9\n";
    if (first) {
      text += shear ? "*BOUNDARY\nY0, 1, 1\nNALL, 2, 3\n" : "*BOUNDARY\nX0, 1, 1\nY0, 2, 2\nZ0, 3, 3\n";
      switch (mode) {
        case TestMode::Uniaxial: text += "*BOUNDARY, AMPLITUDE=HISTORY\nX1, 1, 1, 100\n"; break;
        case TestMode::Equibiaxial: text += "*BOUNDARY, AMPLITUDE=HISTORY\nX1, 1, 1, 100\nY1, 2, 2, 100\n"; break;
        case TestMode::PureShear: text += "*BOUNDARY\nY1, 2, 2\n*BOUNDARY, AMPLITUDE=HISTORY\nX1, 1, 1, 100\n"; break;
        default: text += "*BOUNDARY, AMPLITUDE=HISTORY\nY1, 1, 1, 100\n"; break;
      }
    }
    text += "*EL PRINT, ELSET=EALL\nS\n";
    text += std::string("*NODE PRINT, NSET=") + (shear ? "Y1" : "X1") + ", TOTALS=ONLY\nRF\n";
    text += "*END STEP\n";
    first = false;
    row = end;
  }
  return text;
}

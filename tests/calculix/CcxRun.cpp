/*
 * Prepares text for ccx, runs it and turns what it prints into numbers. MakeBlock gives the mesh
 * with its node sets and CcxCard the material; neither writes a step or a load, so the deck handed
 * to RunCcx needs those from its caller. RunCcx then fills one CcxResult from two sources: ReadDat
 * takes the job's .dat file, ReadLog the standard output. Both find their place by fixed phrases
 * in the text.
 */
#include "CcxRun.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "MaterialCard.h"
#include "NumberFormat.h"

#ifndef QUORVEL_CCX
#error "QUORVEL_CCX is set by the build"
#endif

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Has(const std::string& line, const char* what) { return line.find(what) != std::string::npos; }

void ReadDat(const std::string& text, CcxResult& result) {
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    if (Has(line, "stresses (elem, integ.pnt.")) {
      for (std::size_t m = k + 1; m < lines.size(); ++m) {
        int element = 0, point = 0;
        std::array<double, 6> s{};
        if (std::sscanf(lines[m].c_str(), "%d %d %lf %lf %lf %lf %lf %lf", &element, &point, &s[0], &s[1], &s[2],
                        &s[3], &s[4], &s[5]) == 8) {
          // Only the first row that parses is looked at, so a block adds a stress only if it
          // starts with element 1, point 1.
          if (element == 1 && point == 1) result.stress.push_back(s);
          break;
        }
      }
    } else if (Has(line, "displacements (vx,vy,vz)")) {
      // Each new table replaces the one before, which leaves the last in the file.
      result.displacement.clear();
      // The line after the heading is skipped because the first line that is not a row ends the
      // table.
      for (std::size_t m = k + 2; m < lines.size(); ++m) {
        int node = 0;
        std::array<double, 3> u{};
        if (std::sscanf(lines[m].c_str(), "%d %lf %lf %lf", &node, &u[0], &u[1], &u[2]) != 4) break;
        result.displacement[node] = u;
      }
    } else if (Has(line, "total force (fx,fy,fz)")) {
      const std::size_t at = line.find("time");
      result.times.push_back(std::stod(line.substr(at + 4)));
      std::array<double, 3> f{};
      for (std::size_t m = k + 1; m < lines.size(); ++m)
        if (std::sscanf(lines[m].c_str(), "%lf %lf %lf", &f[0], &f[1], &f[2]) == 3) break;
      // Pushed once per heading, like the time above, so times and reaction share their index.
      result.reaction.push_back(f);
    }
  }
}

void ReadLog(const std::string& text, CcxResult& result) {
  std::vector<double> attempt;
  for (const std::string& line : Lines(text)) {
    // A new attempt drops the residuals of the one before. With 5, 3, a cut back, then 4, 0.1 and
    // convergence, only {4, 0.1} is stored and cutBacks is 1.
    if (Has(line, " increment ") && Has(line, " attempt ")) attempt.clear();
    const std::size_t at = line.find("largest residual force=");
    if (at != std::string::npos) attempt.push_back(std::stod(line.substr(at + 23)));
    if (Has(line, "convergence") && !Has(line, "no convergence") && !Has(line, "divergence"))
      result.residuals.push_back(attempt);
    if (Has(line, "the increment is reattempted")) ++result.cutBacks;
  }
}

}  // namespace

CcxResult RunCcx(const std::string& deck, int threads) {
  testsupport::TempDir dir;
  {
    // The inner scope closes the file, so the whole deck is on disk before ccx starts.
    std::ofstream out(dir.Path() + "/job.inp");
    out << deck;
  }
  testsupport::Launch launch;
  launch.workDir = dir.Path();
  launch.environment = {{"LD_LIBRARY_PATH", QUORVEL_LIBRARY_DIR}, {"OMP_NUM_THREADS", std::to_string(threads)}};
  CcxResult result;
  result.run = testsupport::Run(QUORVEL_CCX, {"-i", "job"}, launch);
  ReadDat(testsupport::Slurp(dir.Path() + "/job.dat"), result);
  ReadLog(result.run.out, result);
  return result;
}

Block MakeBlock(int nx, int ny, int nz, double lx, double ly, double lz, double holeRadius) {
  Block block;
  // Numbers from 1, with i fastest, then j, then k: for nx = 2, ny = 1, node (1, 1, 1) is 1 + 1 +
  // 3 * (1 + 2 * 1) = 11.
  auto id = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
  const NumberFormat format(0);
  std::string nodes = "*NODE, NSET=NALL\n", elements = "*ELEMENT, TYPE=C3D8, ELSET=EALL\n";
  std::string x0 = "*NSET, NSET=X0\n", x1 = "*NSET, NSET=X1\n", z0 = "*NSET, NSET=Z0\n", z1 = "*NSET, NSET=Z1\n";
  for (int k = 0; k <= nz; ++k)
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) {
        // The counts are divisors here, so each must be at least 1.
        const std::array<double, 3> x = {lx * i / nx, ly * j / ny, lz * k / nz};
        block.nodes[id(i, j, k)] = x;
        nodes += std::to_string(id(i, j, k));
        for (double c : x) {
          nodes += ", ";
          format.Append(nodes, c);
        }
        nodes += "\n";
        if (i == 0) x0 += std::to_string(id(i, j, k)) + "\n";
        if (i == nx) x1 += std::to_string(id(i, j, k)) + "\n";
        if (k == 0) z0 += std::to_string(id(i, j, k)) + "\n";
        if (k == nz) {
          z1 += std::to_string(id(i, j, k)) + "\n";
          block.z1.push_back(id(i, j, k));
        }
      }
  int element = 0;
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        // Centre measured from the hole's axis. A 4 x 4 grid over 4 x 4 has centres at ±0.5 and
        // ±1.5, so radius 1 removes the middle four of each layer (distance 0.71). The nodes were
        // written before and all stay in their sets.
        const double cx = lx * (i + 0.5) / nx - lx / 2, cy = ly * (j + 0.5) / ny - ly / 2;
        if (holeRadius > 0.0 && std::hypot(cx, cy) < holeRadius) continue;
        // Counted after the skip, so element numbers have no gaps. The corners go round the lower
        // face, then the upper one in the same sense, as C3D8 expects.
        elements += std::to_string(++element) + ", " + std::to_string(id(i, j, k)) + ", " +
                    std::to_string(id(i + 1, j, k)) + ", " + std::to_string(id(i + 1, j + 1, k)) + ", " +
                    std::to_string(id(i, j + 1, k)) + ", " + std::to_string(id(i, j, k + 1)) + ", " +
                    std::to_string(id(i + 1, j, k + 1)) + ", " + std::to_string(id(i + 1, j + 1, k + 1)) + ", " +
                    std::to_string(id(i, j + 1, k + 1)) + "\n";
      }
  block.text = nodes + elements + x0 + x1 + z0 + z1 + "*NSET, NSET=ORIGIN\n1\n";
  return block;
}

// A section that refers to the card must use this same name.
std::string CcxName(const std::string& tag) {
  return MaterialCard::SolverName(tag, MaterialCard::Solver::Calculix);
}

std::string CcxCard(const std::string& tag, const std::vector<double>& props, int depvar) {
  const NumberFormat format(0);
  std::string text = "*MATERIAL, NAME=" + CcxName(tag) + "\n*USER MATERIAL, CONSTANTS=" +
                     std::to_string(props.size()) + "\n";
  for (std::size_t k = 0; k < props.size(); ++k) {
    format.Append(text, props[k]);
    // Eight values a line, without a comma after the last: ten props give lines of 8 and 2.
    text += (k % 8 == 7 || k + 1 == props.size()) ? "\n" : ", ";
  }
  return text + "*DEPVAR\n" + std::to_string(depvar) + "\n";
}

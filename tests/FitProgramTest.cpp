// `fnv fit` as a user runs it: bad inputs (exit status 2, one exact message,
// nothing written), failed writes (exit status 1, the path and the reason),
// progress lines and the files of a small fit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "RangeCases.h"
#include "TestSupport.h"

namespace {

using testsupport::Exists;
using testsupport::Slurp;
using testsupport::TempDir;
using testsupport::WriteFile;

// Runs the built program with workDir as its working folder, so the relative names in args, such
// as fit.toml or -o out, resolve there and messages quote them as typed, without the temporary
// path. The result keeps exit status, standard output and standard error apart, which lets the
// tests compare each of them exactly.
testsupport::RunResult RunFnv(const std::string& workDir, std::vector<std::string> args) {
  return testsupport::RunCommand(FNV_EXE, workDir, std::move(args));
}

// The starting material of nearly every case. Expected messages quote it: 0.7 is the start outside
// the bounds [0.8, 1], and its three coefficients are the list printed when a fit file asks for
// viscosity.mu. A changed value or key here changes those messages too.
const char* const kStart = "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.7\n[viscous]\nc1 = 0.5\n"
                           "[viscosity]\nform = \"constant\"\neta = 1.0\n";
// Both branches start from the same exponent, c2 = 3.0, which this law shares between them. The
// case that lists both exponents as parameters needs this material, because the neo-hookean one
// has no c2.
const char* const kHumphrey = "law = \"humphrey\"\n[equilibrium]\nc1 = 0.1\nc2 = 3.0\n[viscous]\n"
                              "c1 = 0.2\nc2 = 3.0\n[viscosity]\nform = \"constant\"\neta = 1.0\n";
// Seven points: the stretch rises to 1.2 and is then held while the stress relaxes. The squared
// stresses add up to 2.6931, so the RMS is sqrt(2.6931 / 7) = 0.6203, the number quoted in the
// noise messages. The row count is also expected in the reports (7 points) and in the length of
// data.tsv.
const char* const kData = "time,stretch,stress\n0,1,0\n0.1,1.05,0.2\n0.2,1.1,0.43\n0.3,1.15,0.62\n"
                          "0.4,1.2,0.85\n0.5,1.2,0.83\n0.6,1.2,0.82\n";
const char* const kParameters = "[[parameter]]\nkey = \"equilibrium.c1\"\n[[parameter]]\nkey = \"viscous.c1\"\n";
const char* const kExperiment = "[[experiment]]\ndata = \"data.csv\"\nmeasure = \"cauchy\"\n";
// Eleven columns: the time, the nine components of F of a pure-shear test and the stress.
const char* const kWide = "time,F11,F12,F13,F21,F22,F23,F31,F32,F33,stress\n0,1,0,0,0,1,0,0,0,1,0\n"
                          "0.1,1.25,0,0,0,1,0,0,0,0.8,0.4\n0.2,1.6,0,0,0,1,0,0,0,0.625,0.9\n";

// A record whose stretch goes up and back down.
const char* const kReversing = "time,stretch,stress\n0,1,0\n0.1,1.05,0.2\n0.2,1.1,0.43\n0.3,1.05,0.18\n"
                               "0.4,1,-0.02\n";

// "a" draws a-stretch.png (its stretch reverses), and so would "a-stretch".
const char* const kCollidingExperiments =
    "[[experiment]]\ndata = \"reversing.csv\"\nname = \"a\"\nmeasure = \"cauchy\"\n"
    "[[experiment]]\ndata = \"data.csv\"\nname = \"a-stretch\"\nmeasure = \"cauchy\"\n";

// A folder with a good fit: start.toml, humphrey.toml, data.csv, reversing.csv, fit.toml; and wide.csv.
class FitFolder {
public:
  // Writes every input any case may refer to, so that a test only has to replace the one file it
  // is about. The files a case does not use lie there unread and cause no message.
  FitFolder() {
    Put("start.toml", kStart);
    Put("humphrey.toml", kHumphrey);
    Put("data.csv", kData);
    Put("reversing.csv", kReversing);
    Put("wide.csv", kWide);
    // Stresses of 1e-300 go with a noise of 1e-300 in the case of a starting cost that is not
    // finite. The noise is not small against this data, yet the model's stress of about 0.66
    // divided by it gives about 3.8e299, whose square overflows.
    Put("tiny.csv", "time,stretch,stress\n0,1,1e-300\n0.1,1.05,1e-300\n0.2,1.1,1e-300\n");
    // The header repeats 'stretch' in columns 3 and 4, so a column given by that name is
    // ambiguous. The column order also differs from the default one, so the record cannot be read
    // without 'columns'.
    Put("twice.csv", "a,stress,stretch,stretch\n0,0,1,1\n1,0.2,1.05,1.05\n2,0.4,1.1,1.1\n");
    // The complete fit file, eight lines long. Tests that need other parameters or experiments put
    // their own text over it.
    Put("fit.toml", std::string("material = \"start.toml\"\n") + kParameters + kExperiment);
  }
  // Replaces a file of the same name, which is how a case swaps one good input for a bad one. The
  // name may contain a subfolder, but the caller makes that folder first. It is const because only
  // the disk changes, not the object.
  void Put(const std::string& name, const std::string& text) const { WriteFile(dir.Path() + "/" + name, text); }
  const std::string& Path() const { return dir.Path(); }

private:
  // Each FitFolder has a folder of its own, so files and results of one case cannot be seen by the
  // next.
  TempDir dir;
};

// One bad input and the exact answer to it. It is an aggregate filled by position, so the two
// members with defaults stay last and a plain case ends after its message; a case with options has
// to write out false for folder first.
struct BadInput {
  const char* what;
  const char* file;     // replaced in the good folder
  // Left empty and not used when folder is true. It is a std::string, so a case can join the
  // shared pieces of text at run time.
  std::string content;
  std::string message;  // the whole of standard error, without the line end
  bool folder = false;  // file replaced by an empty folder of its name, not by content
  std::vector<std::string> options = {};  // after "fit fit.toml --quiet"
};

// Each case starts from a complete good folder, spoils one file or adds options, and runs the
// program once. Since the rest is valid, the message can only come from the change. Messages are
// compared whole, including line and column, so a change to the shared texts above moves the
// expected positions.
TEST(FitProgram, BadInputsStopWithOneExactMessageAndNothingWritten) {
  const std::string good = std::string("material = \"start.toml\"\n") + kParameters;
  const std::string noise = "fit.toml:9:9: key 'experiment[1].noise': noise ";
  const std::string weight = "fit.toml:9:10: key 'experiment[1].weight': weight ";
  // A residual is divided by noise sqrt(rows), so a misfit as large as the stress sums to (RMS /
  // noise)^2. With noise 1e-300 that is (0.6203e300)^2, about 3.8e599, far beyond double range;
  // with noise 1e300 it is about 3.8e-601, far below it. That is why a small noise is paired with
  // the text for overflow and a large one with the text for underflow.
  const std::string stress = " for the measured stress (RMS 0.6203 in data.csv): the sum of squared residuals of a "
                             "misfit as large as the stress, (RMS / noise)^2, ";
  // With a weight, the same sum is the weight itself and the data's RMS drops out, so no number
  // from data.csv is quoted. The direction is the reverse of noise: a large weight overflows and a
  // small one underflows.
  const std::string weighted = ": the sum of squared residuals of a misfit as large as the measured stress, which "
                               "is the weight, ";
  // The square of 1e154 is 1e308, just under the largest double of about 1.8e308, so two such sums
  // can still be multiplied. The lower limit mirrors it: 1e-154 squared is 1e-308, at the edge of
  // the normal doubles.
  const std::string over = "exceeds 1e154, beyond which the solver's products of two such sums overflow double "
                           "arithmetic";
  const std::string under = "is below 1e-154, where the solver's products of two such sums underflow double "
                            "arithmetic";
  // Ends the two weight messages only, since a noise is in the units of the stress and has no
  // natural size near 1.
  const std::string relative = "; weights are relative, so keep them near 1";
  // Faults of the fit file, the material, the data and the options. Positions count lines and
  // columns from 1. For example, in the inverted bounds 'lower = 2.0' is the fourth line and its
  // value follows eight characters, hence 4:9. The std::string around a piece of text is needed
  // because two plain character pointers cannot be joined with +.
  const BadInput cases[] = {
      {"fit file does not parse", "fit.toml", "material = \"start.toml\"\n[[parameter]\nkey = 1\n",
       "fit.toml:2:13: Error while parsing table header: expected ']', saw '\\n'"},
      {"unknown key", "fit.toml", std::string("materal = \"start.toml\"\n") + kParameters + kExperiment,
       "fit.toml:1:1: key 'materal': unknown key (expected material, solver, predictions, parameter, experiment, units)"},
      {"no material", "fit.toml", std::string(kParameters) + kExperiment, "fit.toml: key 'material': missing"},
      {"parameter the law lacks", "fit.toml",
       "material = \"start.toml\"\n[[parameter]]\nkey = \"viscosity.mu\"\n" + std::string(kExperiment), "fit.toml:3:7: key 'parameter[1].key': the material of start.toml has no parameter 'viscosity.mu' (its parameters: equilibrium.c1, viscous.c1, viscosity.eta)"},
      {"inverted bounds", "fit.toml",
       "material = \"start.toml\"\n[[parameter]]\nkey = \"equilibrium.c1\"\nlower = 2.0\nupper = 1.0\n" +
           std::string(kExperiment), "fit.toml:4:9: key 'parameter[1].lower': lower bound 2 is not below the upper bound 1"},
      {"bounds without the start", "fit.toml",
       "material = \"start.toml\"\n[[parameter]]\nkey = \"equilibrium.c1\"\nlower = 0.8\nupper = 1.0\n" +
           std::string(kExperiment), "fit.toml:3:7: key 'parameter[1].key': the starting value 0.7 (from start.toml) lies outside the bounds [0.8, 1]"},
      {"bound outside the law's range", "fit.toml",
       "material = \"start.toml\"\n[[parameter]]\nkey = \"viscous.c1\"\nlower = -1\n" + std::string(kExperiment),
       "fit.toml:4:9: key 'parameter[1].lower': lower bound -1 lies outside the range the law allows for 'viscous.c1' (not negative)"},
      {"a parameter listed twice", "fit.toml", good + "[[parameter]]\nkey = \"viscous.c1\"\n" + kExperiment, "fit.toml:7:7: key 'parameter[3].key': 'viscous.c1' is listed twice"},
      {"the tied exponents both listed", "fit.toml",
       "material = \"humphrey.toml\"\n[[parameter]]\nkey = \"equilibrium.c2\"\n[[parameter]]\nkey = "
       "\"viscous.c2\"\n" + std::string(kExperiment), "fit.toml:5:7: key 'parameter[2].key': 'viscous.c2' and 'equilibrium.c2' are one parameter (the humphrey law has one exponent for both branches): list one of them"},
      {"a start the model rejects", "start.toml",
       "law = \"neo-hookean\"\n[equilibrium]\nc1 = -0.7\n[viscous]\nc1 = 0.5\n[viscosity]\nform = \"constant\"\neta = 1.0\n",
       "start.toml:3:6: key 'equilibrium.c1': rejected by the neo-hookean law: C1e, the equilibrium coefficient, must be positive"},
      {"a start whose viscosity the steps break", "start.toml",
       "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.7\n[viscous]\nc1 = 0.5\n[viscosity]\nform = \"panda\"\n"
       "mu = 1.0\nxi = 1.0\ntau_max = 1.0\ntau_min = 0.5\ntau_q = 0.05\nzeta = 1.0\n",
       "data.csv:2:1: the step to this row is too long for the material's viscosity: dt (1/tau_q + zeta |D|) = 2 exceeds 1, and the explicit update of its internal variable q would leave [0, 1]; use shorter steps (experiment 'data', with the starting material start.toml)"},
      {"unknown Jacobian", "fit.toml", "material = \"start.toml\"\n[solver]\njacobian = \"forward\"\n" +
           std::string(kParameters) + kExperiment,
       "fit.toml:3:12: key 'solver.jacobian': must be \"exact\" or \"central\""},
      {"unknown Jacobian option", "fit.toml", good + kExperiment,
       "--jacobian: forward not in {exact,central}\nRun with --help for more information.", false, {"--jacobian", "forward"}},
      {"experiment file missing", "fit.toml", good + "[[experiment]]\ndata = \"nothere.csv\"\nmeasure = \"cauchy\"\n",
       "nothere.csv: cannot open: No such file or directory"},
      {"wrong number of fields", "data.csv", "time,stretch,stress\n0,1,0\n0.1,1.05\n", "data.csv:3:9: row has 2 fields, expected 3"},
      {"a value that is not finite", "data.csv", "time,stretch,stress\n0,1,0\n0.1,1.05,nan\n0.2,1.1,0.4\n", "data.csv:3:10: 'nan' is not a finite number"},
      {"time not increasing", "data.csv", "time,stretch,stress\n0,1,0\n0.1,1.05,0.2\n0.1,1.1,0.4\n", "data.csv:4:1: time 0.1 does not increase (previous row: 0.1); to drop the rows that repeat the previous row's time, keeping the first, set repeated_times = \"drop\" in the fit file's [[experiment]] (--drop-repeated-times for fnv drive)"},
      {"fewer points than parameters", "data.csv", "time,stretch,stress\n0,1,0\n0.1,1.05,0.2\n", "fit.toml: 2 data points for 2 free parameters: the fit needs more points than parameters"},
      {"unknown measure", "fit.toml", good + "[[experiment]]\ndata = \"data.csv\"\nmeasure = \"kirchhoff\"\n", "fit.toml:8:11: key 'experiment[1].measure': unknown measure \"kirchhoff\", expected \"cauchy\", \"pk1\", \"pk2\" or \"nominal\""},
      {"noise and weight", "fit.toml",
       good + "[[experiment]]\ndata = \"data.csv\"\nmeasure = \"cauchy\"\nnoise = 0.1\nweight = 2\n", "fit.toml:10:10: key 'experiment[1].weight': give either 'noise' (the stress's standard deviation) or 'weight', not both"},
      {"more columns, no mapping", "data.csv", "t,l,s,T\n0,1,0,20\n0.1,1.05,0.2,20\n0.2,1.1,0.4,20\n", "data.csv:2:1: row has 4 fields; without 'columns' in fit.toml the data of a uniaxial record (the default mode) must be time, stretch, stress"},
      {"two experiments write one figure", "fit.toml",
       good + kCollidingExperiments,
       "fit.toml: experiments 'a' and 'a-stretch' would both write a-stretch.png (set 'name' to tell them apart)"},
      {"an experiment draws over the profile figure", "fit.toml",
       good + "[[experiment]]\ndata = \"data.csv\"\nname = \"fit-profile\"\nmeasure = \"cauchy\"\n",
       "fit.toml: experiment 'fit-profile' would write fit-profile.png, the profile figure (set 'name' to another name)",
       false, {"--profile"}},
      {"a column that does not exist", "fit.toml",
       good + "[[experiment]]\ndata = \"data.csv\"\nmeasure = \"cauchy\"\ncolumns = [1, 2, 5]\n", "fit.toml:9:18: key 'experiment[1].columns': column 5 does not exist: data.csv has 3 columns"},
      {"a value that underflows", "data.csv", "time,stretch,stress\n0,1,0\n0.1,1.05,1e-400\n0.2,1.1,0.4\n",
       "data.csv:3:10: '1e-400' is out of the range of double precision: it underflows to 0"},
      // Folders given as files.
      {"the fit file is a folder", "fit.toml", "", "fit.toml: is a directory", true},
      {"the material is a folder", "start.toml", "", "start.toml: is a directory", true},
      {"the data file is a folder", "data.csv", "", "data.csv: is a directory", true},
      {"the data file is this folder", "fit.toml", good + "[[experiment]]\ndata = \".\"\nmeasure = \"cauchy\"\n",
       ".: is a directory"},
      // Strings of the fit file: escaped in messages, no NUL in a name.
      {"an escape sequence in a string", "fit.toml", good + "[[experiment]]\ndata = \"data.csv\"\nmeasure = \"\\u001b[2J\"\n",
       "fit.toml:8:11: key 'experiment[1].measure': unknown measure \"\\x1b[2J\", expected \"cauchy\", \"pk1\", \"pk2\" or \"nominal\""},
      {"a NUL in a data file's name", "fit.toml", good + "[[experiment]]\ndata = \"data.csv\\u0000x\"\nmeasure = \"cauchy\"\n",
       "data.csv\\x00x: cannot open: a file name cannot hold a NUL byte"},
      {"a NUL in an experiment's name", "fit.toml",
       good + "[[experiment]]\ndata = \"data.csv\"\nname = \"a\\u0000b\"\nmeasure = \"cauchy\"\n",
       "fit.toml:8:8: key 'experiment[1].name': must be a plain file name, not 'a\\x00b'"},
      {"an empty folder name", "fit.toml", good + kExperiment,
       "--output: the folder name is empty (without -o the results go to ./fit-output)\nRun with --help for more "
       "information.",
       false, {"-o", ""}},
      // Weights whose squared residuals leave double arithmetic.
      {"noise too small", "fit.toml", good + kExperiment + "noise = 1e-300\n", noise + "1e-300 is too small" + stress + over},
      {"noise too large", "fit.toml", good + kExperiment + "noise = 1e300\n", noise + "1e+300 is too large" + stress + under},
      {"noise too small to divide by", "fit.toml", good + kExperiment + "noise = 1e-320\n",
       noise + "1e-320 is out of the range of double arithmetic as a divisor: the residual factor 1 / (noise "
               "sqrt(rows)) is inf"},
      {"weight too large", "fit.toml", good + kExperiment + "weight = 1e300\n", weight + "1e+300 is too large" + weighted + over + relative},
      {"weight too small", "fit.toml", good + kExperiment + "weight = 1e-300\n", weight + "1e-300 is too small" + weighted + under + relative},
  };
  // The test modes: a record's fields are those of its declared mode and
  // response, or it is an error; nothing is read another way.
  const std::string data = good + "[[experiment]]\ndata = \"data.csv\"\nmeasure = \"cauchy\"\n";
  const std::string wide = good + "[[experiment]]\ndata = \"wide.csv\"\nmeasure = \"cauchy\"\n";
  // Faults of mode, response, columns, component and free_face, and of names and starting costs.
  // An error in a list points at the offending element: in 'component = ["11", "12"]' the list
  // opens in column 13 and "12" in column 20. The long name passes with .png (250 + 4 = 254 bytes)
  // but not with -stretch.png (250 + 12 = 262), over the limit of 255.
  const BadInput modes[] = {
      {"unknown mode", "fit.toml", data + "mode = \"planar\"\n",
       "fit.toml:9:8: key 'experiment[1].mode': unknown mode \"planar\", expected \"uniaxial\", \"equibiaxial\", \"biaxial\", \"pure-shear\", \"simple-shear\" or \"general\""},
      {"unknown response", "fit.toml", data + "response = \"slow\"\n",
       "fit.toml:9:12: key 'experiment[1].response': unknown response \"slow\", expected \"full\", \"equilibrium\" or \"instantaneous\""},
      {"field count of the mode", "fit.toml", data + "mode = \"biaxial\"\n",
       "data.csv:2:1: row has 3 fields; without 'columns' in fit.toml the data of a biaxial record must be time, stretch_1, stretch_2, stress_11, stress_22"},
      {"a time column in an equilibrium record", "fit.toml", data + "response = \"equilibrium\"\n",
       "data.csv:2:1: row has 3 fields; without 'columns' in fit.toml the data of a uniaxial record (the default mode) with the equilibrium response (no time column) must be stretch, stress"},
      {"eleven columns, default mode", "fit.toml", wide,
       "wide.csv:2:1: row has 11 fields; without 'columns' in fit.toml the data of a uniaxial record (the default mode) must be time, stretch, stress"},
      {"eleven columns, pure shear", "fit.toml", wide + "mode = \"pure-shear\"\n",
       "wide.csv:2:1: row has 11 fields; without 'columns' in fit.toml the data of a pure-shear record must be time, stretch, stress"},
      {"too few columns for the mode", "fit.toml", data + "mode = \"pure-shear\"\ncolumns = [1, 2]\n",
       "fit.toml:10:11: key 'experiment[1].columns': must list three columns (time, stretch, stress) for a pure-shear record, as numbers from 1 or header names, not two"},
      {"too many columns for the mode", "fit.toml", wide + "mode = \"equibiaxial\"\ncolumns = [1, 2, 6, 11]\n",
       "fit.toml:10:11: key 'experiment[1].columns': must list three columns (time, stretch, stress) for an equibiaxial record, as numbers from 1 or header names, not four"},
      {"a time column named in an equilibrium record", "fit.toml",
       data + "mode = \"pure-shear\"\nresponse = \"equilibrium\"\ncolumns = [\"time\", \"stretch\", \"stress\"]\n",
       "fit.toml:11:11: key 'experiment[1].columns': must list two columns (stretch, stress) for a pure-shear record with the equilibrium response (no time column), as numbers from 1 or header names, not three"},
      {"a header name of two columns", "fit.toml",
       good + "[[experiment]]\ndata = \"twice.csv\"\nmeasure = \"cauchy\"\nresponse = \"equilibrium\"\n"
              "columns = [\"stretch\", \"stress\"]\n",
       "fit.toml:10:12: key 'experiment[1].columns': the header of twice.csv names two columns 'stretch', columns 3 "
       "and 4: give the column by its number"},
      {"an empty list of columns", "fit.toml", data + "columns = []\n",
       "fit.toml:9:11: key 'experiment[1].columns': must list three columns (time, stretch, stress), as numbers from 1 "
       "or header names, not an empty list"},
      {"a starting cost that is not finite", "fit.toml",
       good + "[[experiment]]\ndata = \"tiny.csv\"\nmeasure = \"cauchy\"\nnoise = 1e-300\n",
       "fit.toml: experiment 'tiny': the starting cost is not finite in double arithmetic, so the fit cannot start: "
       "the starting material's stress 0.6615021076897563 against the measured 1e-300 (tiny.csv:4) weighs "
       "3.819184199441856e+299 with the residual factor 1 / (noise 1e-300 sqrt(3)) = 5.7735026918962574e+299; state "
       "a larger noise or start nearer the data"},
      {"a name too long for a result file", "fit.toml",
       good + "[[experiment]]\ndata = \"data.csv\"\nmeasure = \"cauchy\"\nname = \"" + std::string(250, 'a') + "\"\n",
       "fit.toml: experiment '" + std::string(40, 'a') + "...' (250 bytes) would write " + std::string(40, 'a') +
           "... (262 bytes), longer than the 255 bytes a file name may have (set 'name' to a shorter name)"},
      {"a column listed twice", "fit.toml", wide + "columns = [1, 2, \"F11\"]\n",
       "fit.toml:9:18: key 'experiment[1].columns': column 2 is listed twice, as stretch and as stress"},
      {"a biaxial record without a stress", "fit.toml", data + "mode = \"biaxial\"\ncomponent = []\n",
       "fit.toml:10:13: key 'experiment[1].component': names no stress component; a biaxial record measures \"11\", \"22\" or both"},
      {"a biaxial shear stress", "fit.toml", data + "mode = \"biaxial\"\ncomponent = [\"11\", \"12\"]\n",
       "fit.toml:10:20: key 'experiment[1].component': a biaxial record measures \"11\" or \"22\""},
      {"a component the mode fixes", "fit.toml", data + "mode = \"simple-shear\"\ncomponent = \"11\"\n",
       "fit.toml:10:13: key 'experiment[1].component': a simple-shear record measures the stress 12, fixed by its mode; 'component' is for biaxial and general records"},
      {"a free face the mode fixes", "fit.toml", data + "mode = \"equibiaxial\"\nfree_face = 3\n",
       "fit.toml:10:13: key 'experiment[1].free_face': an equibiaxial record's free face is 3, fixed by its mode; 'free_face' is for general records"},
      {"a free face of the default mode", "fit.toml", data + "free_face = 2\n",
       "fit.toml:9:13: key 'experiment[1].free_face': a uniaxial record's free faces are 2 and 3, fixed by its mode; 'free_face' is for general records"},
      {"a general record with two components", "fit.toml", wide + "mode = \"general\"\ncomponent = [\"11\", \"22\"]\n",
       "fit.toml:10:13: key 'experiment[1].component': a general record measures one stress component, not two; give each component an [[experiment]] of its own"},
      {"the free face's own normal stress", "fit.toml", wide + "mode = \"general\"\nfree_face = 3\ncomponent = \"33\"\n",
       "fit.toml:11:13: key 'experiment[1].component': the stress 33 is the normal stress of the free face 3, zero in every row; measure another component"},
  };
  // Both tables go into one list so that every case gets the same four checks.
  std::vector<BadInput> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(modes), std::end(modes));
  for (const BadInput& c : all) {
    // The cases share the same assertions, so a failure is only traceable to its row through this
    // label.
    SCOPED_TRACE(c.what);
    FitFolder folder;
    if (c.folder) {
      // The good file has to go first, because mkdir fails on a name that exists. These are
      // ASSERTs since without the folder the run would test a good input instead.
      ASSERT_EQ(unlink((folder.Path() + "/" + c.file).c_str()), 0);
      ASSERT_EQ(mkdir((folder.Path() + "/" + c.file).c_str(), 0700), 0);
    } else {
      folder.Put(c.file, c.content);
    }
    // With --quiet there are no progress lines, so standard error holds the message and nothing
    // else. The options of a case come after it.
    std::vector<std::string> args = {"fit", "fit.toml", "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testsupport::RunResult run = RunFnv(folder.Path(), args);
    EXPECT_EQ(run.exitStatus, 2);
    // Equality, not a search: a second message, a warning or a missing line end fails the case.
    EXPECT_EQ(run.err, c.message + "\n");
    EXPECT_EQ(run.out, "");
    // fit-output is where results go without -o. Its absence shows that the input was refused
    // before the results folder was made, not merely before the files were filled.
    EXPECT_FALSE(Exists(folder.Path() + "/fit-output"));
  }
}

// A start at which the model cannot compute a row of an experiment (the
// rows fnv drive refuses): the row, the reason, the experiment and that it
// is the start, and nothing else on standard error, progress lines or not.
TEST(FitProgram, StartTheModelCannotComputeNamesTheExperimentAndTheRow) {
  // The cases come from a shared table: each has a material, the rows of a history, the line at
  // which the model gives up and the reason. The fit has to give that same reason with the
  // experiment and the start added.
  for (const rangecases::RangeCase& r : rangecases::RangeCases()) {
    // The fit file below names no mode, so its record is read as uniaxial: time, stretch, stress.
    // Rows of another kind of history would be refused for their field count before the model ran.
    if (!r.Uniaxial()) continue;
    SCOPED_TRACE(r.label);
    FitFolder folder;
    folder.Put("start.toml", r.material);
    std::string data = "time,stretch,stress\n";
    for (const std::string& row : r.rows) data += row + ",1\n";
    folder.Put("data.csv", data);
    // Only equilibrium.c1 is free, so each material in the table needs that key, whatever its law.
    folder.Put("fit.toml", "material = \"start.toml\"\n[[parameter]]\nkey = \"equilibrium.c1\"\n" +
                               std::string(kExperiment));
    // The second pass leaves --quiet out and so allows progress lines, with two threads at work.
    // Standard error must still be the one message, which means that the start is checked before
    // the progress header is printed. The two runs share a folder, as neither may write to it.
    for (const char* quiet : {"--quiet", "--threads=2"}) {
      const testsupport::RunResult run = RunFnv(folder.Path(), {"fit", "fit.toml", quiet});
      EXPECT_EQ(run.exitStatus, 2) << quiet;
      EXPECT_EQ(run.err, "data.csv:" + std::to_string(r.line) + ":1: " + r.reason +
                             " (experiment 'data', with the starting material start.toml)\n")
          << quiet;
      EXPECT_EQ(run.out, "") << quiet;
      EXPECT_FALSE(Exists(folder.Path() + "/fit-output")) << quiet;
    }
  }
}

// The help names every key an experiment may have, each value of the new
// ones, and the rule that a record's fields are those of its mode.
TEST(FitProgram, HelpNamesEveryExperimentKey) {
  // The help needs no input, so an empty folder will do.
  TempDir dir;
  const testsupport::RunResult help = RunFnv(dir.Path(), {"fit", "--help"});
  EXPECT_EQ(help.exitStatus, 0);
  // The two leading spaces and the ' = ' match a key where it is set out as an entry, not a
  // mention of the same word in running text. The quoted lists include their commas, so they also
  // fix the order of the values and how they are divided over lines.
  for (const char* text : {"  data = ", "  name = ", "  measure = ", "  mode = ", "  response = ", "  component = ",
                           "  free_face = ", "  columns = ", "  noise = ", "  weight = ", "  chain = ", "\"nominal\"",
                           "\"equibiaxial\", \"biaxial\",", "\"pure-shear\", \"simple-shear\" or \"general\"",
                           "\"equilibrium\" or \"instantaneous\"", "NAME-11 and NAME-22", "hyperelastic",
                           "a record is never read as another mode or response"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

// A small fit through the program: progress on standard error unless
// --quiet, the report on standard output, every file in the folder, and a
// fitted material that `fnv drive` takes as it is.
TEST(FitProgram, WritesTheReportAndFilesAndTheFittedMaterialDrives) {
  // The loud run, the quiet run and the drive runs share one folder in sequence: the second fit
  // writes over the results of the first, and drive reads what the last fit left there.
  FitFolder folder;
  const testsupport::RunResult loud = RunFnv(folder.Path(), {"fit", "fit.toml", "-o", "out", "--threads", "2"});
  ASSERT_EQ(loud.exitStatus, 0) << loud.err;
  // rfind with position 0 can only match at the start, so this says that standard error begins
  // with the header of the progress table. Nothing may be printed before it.
  EXPECT_EQ(loud.err.rfind("iteration  cost", 0), 0u) << loud.err;
  EXPECT_NE(loud.err.find("\n        1  "), std::string::npos) << loud.err;
  // Nothing but progress lines: no line of the solver library among them.
  std::istringstream lines(loud.err.substr(loud.err.find('\n') + 1));
  // Each line after the header must have a digit as its first character that is not a space. A
  // blank line fails as well: find_first_not_of then returns npos, and at() throws.
  for (std::string line; std::getline(lines, line);)
    EXPECT_NE(std::string("0123456789").find(line.at(line.find_first_not_of(' '))), std::string::npos) << line;
  EXPECT_NE(loud.out.find("solver: converged"), std::string::npos) << loud.out;
  // The line end after the last name makes this the full list, so a further file named at its end
  // would fail the test. data-stretch.png belongs to it although this stretch never goes down; it
  // is held at 1.2 for the last rows.
  EXPECT_NE(loud.out.find("files in out: fitted-material.toml fit-report.json data.tsv data.png data-stretch.png "
                          "fit-overview.png\n"),
            std::string::npos) << loud.out;
  for (const char* name : {"fitted-material.toml", "fit-report.json", "data.tsv", "data.png", "data-stretch.png"})
    EXPECT_TRUE(Exists(folder.Path() + "/out/" + name)) << name;
  // A PNG file starts with one byte that is not text, followed by the letters PNG, so bytes 1 to 3
  // are compared. This tells a drawn figure from an empty file or an error text saved under that
  // name.
  for (const char* png : {"data.png", "data-stretch.png", "fit-overview.png"})
    EXPECT_EQ(Slurp(folder.Path() + "/out/" + png).substr(1, 3), "PNG") << png;
  const std::vector<std::string> table = testsupport::ReadLines(folder.Path() + "/out/data.tsv");
  // Two header lines and one line for each of the seven points.
  ASSERT_EQ(table.size(), 9u);
  EXPECT_EQ(table[1], "# time [s]\tstretch [1]\tmeasured [stress]\tmodel [stress]\tresidual (model - measured) [stress]");
  const std::string json = Slurp(folder.Path() + "/out/fit-report.json");
  // Seven points for two parameters leave enough data to estimate errors. The search is in the raw
  // text, so the space after the colon matters.
  EXPECT_NE(json.find("\"error_bars\": true"), std::string::npos);

  // Same output folder, now without --threads. This also shows that a results folder from an
  // earlier run is accepted and written over.
  const testsupport::RunResult quiet = RunFnv(folder.Path(), {"fit", "fit.toml", "-o", "out", "--quiet"});
  EXPECT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.err, "");
  // Compared from the first blank line to the end; the opening lines before it are left out. The
  // remaining text must be identical to the last digit, so sums may not depend on the order in
  // which threads finish.
  EXPECT_EQ(quiet.out.substr(quiet.out.find("\n\n")), loud.out.substr(loud.out.find("\n\n")))
      << "the estimates must not depend on the thread count";

  // The measured data is not a history for drive: the stress makes a third column, which drive
  // refuses instead of ignoring.
  const testsupport::RunResult drive = RunFnv(folder.Path(), {"drive", "out/fitted-material.toml", "data.csv"});
  EXPECT_EQ(drive.exitStatus, 2) << "data.csv has three columns, a history two: " << drive.err;
  folder.Put("history.csv", "time,stretch\n0,1\n0.1,1.05\n0.2,1.1\n");
  // This is the proof that the fitted file is complete: it is passed on unedited, and drive exits
  // with 0.
  const testsupport::RunResult driven = RunFnv(folder.Path(), {"drive", "out/fitted-material.toml", "history.csv"});
  EXPECT_EQ(driven.exitStatus, 0) << driven.err;
}

// Exact and central-difference Jacobians reach the same estimates; the
// report counts what each evaluated: sensitivity runs or difference runs.
TEST(FitProgram, JacobiansAgreeAndTheirRunsAreCounted) {
  // One set of inputs and two output folders, so the two fits differ in nothing but the Jacobian
  // and both reports remain for comparison.
  FitFolder folder;
  const testsupport::RunResult exact = RunFnv(folder.Path(), {"fit", "fit.toml", "-o", "exact", "--quiet"});
  const testsupport::RunResult central =
      RunFnv(folder.Path(), {"fit", "fit.toml", "-o", "central", "--quiet", "--jacobian", "central"});
  // ASSERT, because the rest parses the reports that these runs write; after a failed run there
  // would be nothing to parse.
  ASSERT_EQ(exact.exitStatus, 0) << exact.err;
  ASSERT_EQ(central.exitStatus, 0) << central.err;
  EXPECT_NE(exact.out.find("Jacobians (exact sensitivities)"), std::string::npos) << exact.out;
  EXPECT_NE(central.out.find("Jacobians (central differences)"), std::string::npos) << central.out;
  // The parsed objects are const, so operator[] cannot add a key that is absent; reading one that
  // is missing is an error in this library, not a null. A key renamed in the report has to be
  // renamed here too.
  const nlohmann::json a = nlohmann::json::parse(Slurp(folder.Path() + "/exact/fit-report.json"));
  const nlohmann::json b = nlohmann::json::parse(Slurp(folder.Path() + "/central/fit-report.json"));
  EXPECT_EQ(a["solver"]["jacobian"], "exact");
  EXPECT_EQ(b["solver"]["jacobian"], "central");
  // References into a and b, not copies; they hold as long as those two objects do.
  const nlohmann::json& ea = a["solver"]["evaluations"];
  const nlohmann::json& eb = b["solver"]["evaluations"];
  // One block: a sensitivity run per Jacobian, no differences; and the reverse.
  EXPECT_EQ(ea["sensitivity_runs"], ea["jacobian_points"]);
  // The counters are exclusive: an exact Jacobian makes no difference runs, and a central one
  // makes no sensitivity runs.
  EXPECT_EQ(ea["difference_runs"], 0);
  EXPECT_EQ(eb["sensitivity_runs"], 0);
  const int p = static_cast<int>(a["parameters"].size());
  // A central difference needs the model at two points for each parameter. With p = 2 that is at
  // least 4 runs for each Jacobian, so 5 Jacobians would need 20 or more. The check is a lower
  // bound and allows additional difference runs.
  EXPECT_GE(eb["difference_runs"].get<int>(), 2 * p * eb["jacobian_points"].get<int>());
  // With one experiment, each point costs one model run: a plain one if only residuals are wanted,
  // one with sensitivities if the Jacobian is wanted too. The two kinds of run together must
  // therefore equal the two kinds of point. A second experiment in the fit file would break this
  // equality.
  EXPECT_EQ(ea["runs"].get<int>() + ea["sensitivity_runs"].get<int>(),
            ea["residual_points"].get<int>() + ea["jacobian_points"].get<int>());
  // The report's line carries the same counts.
  const auto line = [](const nlohmann::json& e, const char* how) {
    // Rebuilds the report's sentence from the counts in the JSON file. The numbers are not fixed
    // here, so a solver that takes another number of steps passes as long as both outputs agree.
    return "evaluations: " + std::to_string(e["jacobian_points"].get<int>()) + " Jacobians (" + how + "), " +
           std::to_string(e["residual_points"].get<int>()) + " points without; model runs: " +
           std::to_string(e["runs"].get<int>()) + " plain, " + std::to_string(e["sensitivity_runs"].get<int>()) +
           " with sensitivities, " + std::to_string(e["difference_runs"].get<int>()) + " for differences\n";
  };
  EXPECT_NE(exact.out.find(line(ea, "exact sensitivities")), std::string::npos) << exact.out;
  EXPECT_NE(central.out.find(line(eb, "central differences")), std::string::npos) << central.out;
  for (int j = 0; j < p; ++j) {
    // Parameters are paired by position, which works because both fits read the same fit file.
    const double x = a["parameters"][j]["estimate"], y = b["parameters"][j]["estimate"];
    const double se = a["parameters"][j]["standard_error"];
    // The tolerance is a millionth of the standard error from the exact fit. It thus follows the
    // scale of each parameter, and the two estimates may differ only by far less than the data can
    // resolve.
    EXPECT_NEAR(x, y, 1e-6 * se) << a["parameters"][j]["key"];
  }
}

// A fit file in a folder whose name holds a newline: the name is escaped in
// the comment of fitted-material.toml, which fnv drive then reads, in the
// '#' header of the table, which stays two lines, and in the report.
TEST(FitProgram, NamesWithANewlineKeepTheFilesReadable) {
  // The inputs are copied into the subfolder and the program is started from above it, so the
  // newline is part of the path given on the command line and of each path derived from it.
  FitFolder folder;
  const std::string sub = "x\ny";
  ASSERT_EQ(mkdir((folder.Path() + "/" + sub).c_str(), 0700), 0);
  // Names in a fit file are taken relative to that file, as the table header below shows with
  // x\ny/data.csv. The material and the data therefore have to be copied along with fit.toml.
  for (const char* name : {"start.toml", "data.csv", "fit.toml"})
    folder.Put(sub + "/" + name, Slurp(folder.Path() + "/" + name));
  const testsupport::RunResult fit = RunFnv(folder.Path(), {"fit", sub + "/fit.toml", "-o", "out", "--quiet"});
  ASSERT_EQ(fit.exitStatus, 0) << fit.err;
  // In the expected text the name holds a backslash and the letter n, two characters, where the
  // real folder name has one newline. The report's first line thus stays one line.
  EXPECT_EQ(fit.out.substr(0, fit.out.find('\n')), "fnv fit x\\ny/fit.toml: 2 free parameters, 1 experiment, 7 points");
  // A raw newline would end the comment in the middle of the name and leave the rest as a line of
  // TOML, which would not parse. The drive run below confirms that the file can be read.
  EXPECT_EQ(testsupport::ReadLines(folder.Path() + "/out/fitted-material.toml")[0],
            "# fitted by fnv fit from x\\ny/fit.toml");
  folder.Put("history.csv", "time,stretch\n0,1\n0.1,1.05\n");
  const testsupport::RunResult drive = RunFnv(folder.Path(), {"drive", "out/fitted-material.toml", "history.csv"});
  EXPECT_EQ(drive.exitStatus, 0) << drive.err;
  const std::vector<std::string> table = testsupport::ReadLines(folder.Path() + "/out/data.tsv");
  // Still two header lines and seven points. An unescaped name would add a tenth line, and that
  // line would not start with '#'.
  ASSERT_EQ(table.size(), 9u);
  EXPECT_EQ(table[0], "# fnv fit: experiment data, data x\\ny/data.csv, stress measure cauchy");
  EXPECT_EQ(table[1].rfind("# time [s]\t", 0), 0u);
}

// A data file that starts with a UTF-8 byte-order mark: its first row is a
// point, not a header.
TEST(FitProgram, ByteOrderMarkIsNoHeader) {
  FitFolder folder;
  // The literal is split after the mark because a hexadecimal escape takes every hex digit that
  // follows: \xBF directly before the 0 of the first row would be read as one longer escape.
  folder.Put("data.csv", "\xEF\xBB\xBF" "0,1,0\n0.1,1.05,0.2\n0.2,1.1,0.43\n0.3,1.15,0.62\n0.4,1.2,0.85\n"
                         "0.5,1.2,0.83\n0.6,1.2,0.82\n");
  const testsupport::RunResult run = RunFnv(folder.Path(), {"fit", "fit.toml", "-o", "out", "--quiet"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // Seven points prove that the first row was kept. If the mark made its first field unreadable as
  // a number and the row passed for a header, the report would count six.
  EXPECT_NE(run.out.find("1 experiment, 7 points\n"), std::string::npos) << run.out;
}

// Results that cannot be written, found before the fit: exit status 1, the
// path with the reason, and no report. (More in FnvResultsTest.)
TEST(FitProgram, FailedWritesNameThePathAndTheReason) {
  FitFolder folder;
  // data.csv is an ordinary file, so no folder can be made below it. The inputs are all good here,
  // which is why the status is 1 and not 2.
  const testsupport::RunResult under_file = RunFnv(folder.Path(), {"fit", "fit.toml", "-o", "data.csv/out", "--quiet"});
  EXPECT_EQ(under_file.exitStatus, 1);
  EXPECT_EQ(under_file.err, "data.csv/out: cannot create folder: Not a directory\n");
  EXPECT_EQ(under_file.out, "");

  ASSERT_EQ(mkdir((folder.Path() + "/out").c_str(), 0700), 0);
  // A folder takes the place of one result file, while the results folder itself exists and can be
  // written. The reason must then name the blocked file, not the folder around it.
  ASSERT_EQ(mkdir((folder.Path() + "/out/fit-report.json").c_str(), 0700), 0);
  const testsupport::RunResult blocked = RunFnv(folder.Path(), {"fit", "fit.toml", "-o", "out", "--quiet"});
  EXPECT_EQ(blocked.exitStatus, 1);
  EXPECT_EQ(blocked.err, "out/fit-report.json: Is a directory\n");
  EXPECT_EQ(blocked.out, "");

  // A result that would overwrite an input is refused before the fit.
  folder.Put("run.tsv", kData);
  // The experiment is called 'run' after its data file, so its table would be run.tsv. With -o .
  // that is the very file the measurements are read from.
  folder.Put("fit.toml", std::string("material = \"start.toml\"\n") + kParameters +
                             "[[experiment]]\ndata = \"run.tsv\"\nmeasure = \"cauchy\"\n");
  const testsupport::RunResult onto_input = RunFnv(folder.Path(), {"fit", "fit.toml", "-o", ".", "--quiet"});
  // Status 2, not 1: the request itself is at fault, and no write was tried. The message names
  // both paths as they were given, ./run.tsv for the result and run.tsv for the input.
  EXPECT_EQ(onto_input.exitStatus, 2);
  EXPECT_EQ(onto_input.err, "fit.toml: the result ./run.tsv would replace the input run.tsv\n");
  // fit-report.json would have been written to the same folder; its absence shows that the refusal
  // covers all results and not just the one that collides.
  EXPECT_FALSE(Exists(folder.Path() + "/fit-report.json"));
}

// --no-figures: no figures and no gnuplot (none on the PATH here); names
// that collide only in figures are then no obstacle.
TEST(FitProgram, WithoutFiguresNoGnuplotIsNeeded) {
  FitFolder folder;
  // The same two experiments are refused with status 2 when figures are wanted, because both lead
  // to a-stretch.png. Their tables, a.tsv and a-stretch.tsv, do not collide.
  folder.Put("fit.toml", std::string("material = \"start.toml\"\n") + kParameters + kCollidingExperiments);
  testsupport::Launch launch;
  launch.workDir = folder.Path();
  // PATH names a folder that is never made, so a program looked up by name cannot be found there.
  // RunFnv takes no environment, hence the Launch here.
  launch.environment = {{"PATH", folder.Path() + "/none"}};
  const testsupport::RunResult run =
      testsupport::Run(FNV_EXE, {"fit", "fit.toml", "-o", "out", "--quiet", "--no-figures"}, launch);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  // The line ends on both sides make this the whole list of files, in the order of the report.
  EXPECT_NE(run.out.find("\nfiles in out: fitted-material.toml fit-report.json a.tsv a-stretch.tsv\n"),
            std::string::npos) << run.out;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path() + "/out"))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared. The '-' comes before the '.', which puts a-stretch.tsv ahead of a.tsv.
  std::sort(names.begin(), names.end());
  // The folder is compared as a whole, so a leftover plot script or temporary file would fail the
  // test as surely as a figure.
  EXPECT_EQ(names, (std::vector<std::string>{"a-stretch.tsv", "a.tsv", "fit-report.json", "fitted-material.toml"}));
  EXPECT_NE(RunFnv(folder.Path(), {"fit", "--help"}).out.find("--no-figures"), std::string::npos);
}

}  // namespace

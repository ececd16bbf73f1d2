// The fnv library: exact time steps, tables, the material file and its
// agreement with the model's setters, and the history runner against the
// model called as the two model cases call it.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "CaseHistories.h"
#include "DecimalDifference.h"
#include "FNVModel.h"
#include "HistoryRunner.h"
#include "InputError.h"
#include "LoadingHistory.h"
#include "Material.h"
#include "MaterialConfigurations.h"
#include "MaterialFile.h"
#include "NumericTable.h"
#include "StepCheck.h"
#include "StepError.h"
#include "VisibleText.h"

namespace {

using Law = Material::Law;
using Form = Material::Viscosity;
using Measure = HistoryRunner::Measure;

std::string Example(const std::string& name) {
  const char* root = std::getenv("QUORVEL_SOURCE_DIR");
  return std::string(root ? root : ".") + "/examples/" + name;
}

Tensor Identity() { return {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}; }
Tensor Zeros() { return Tensor(3, Vector(3, 0.0)); }

// The model called directly, without the runner's checks, along a uniaxial
// history as the runner calls it: the axial Cauchy stress of every row.
std::vector<double> ModelAxial(FNVModel& model, const LoadingHistory& h) {
  Tensor F = Identity(), F_old = Identity(), Be = Identity(), Soe = Zeros(), stress = Zeros();
  std::vector<double> axial;
  for (std::size_t i = 0; i < h.Size(); ++i) {
    h.FillDeformationGradient(i, F);
    model.CalculateStress(F, F_old, Soe, Be, h.Step(i), stress, FNVModel::CauchyStress,
                          FNVModel::UniaxialLoading);
    axial.push_back(stress[0][0]);
  }
  return axial;
}

// ---------------------------------------------------------------------------
// Time steps on the decimal text.

TEST(DecimalDifferenceTest, ExactOnTheTextRoundedOnce) {
  struct Case {
    const char* later;
    const char* earlier;
    int sign;
    double value;
  };
  const Case cases[] = {
      {"0.3", "0.2", 1, 0.1},       // 0.3 - 0.2 in doubles is 0.09999999999999998
      {"12.3", "12.2", 1, 0.1},
      {"0.1", "0", 1, 0.1},
      {"1", "0.9", 1, 0.1},
      {"+1.5E+2", "149.9", 1, 0.1},
      {"-0.5", "-1.5", 1, 1.0},
      {"1e-3", "5e-4", 1, 0.0005},
      {"0.2", "0.3", -1, -0.1},
      {"2", "2.000", 0, 0.0},
      {"0", "-0", 0, 0.0},
      {"1e-320", "0", 1, 1e-320},   // subnormal, still exact
      {"1.0000000000000000000001", "1", 1, 1e-22},
      {"1e308", "-1e308", 1, std::numeric_limits<double>::infinity()},
      // Across zero: the borrow runs through the sign change.
      {"0", "-0.1", 1, 0.1},
      {"0.1", "-0.1", 1, 0.2},
      {"-0.1", "0.2", -1, -0.3},
      // Mixed exponents, as written.
      {"2.5e-1", "0.15", 1, 0.1},
      {"1E1", "99e-1", 1, 0.1},
      {"-1e-1", "-0.02E1", 1, 0.1},
  };
  EXPECT_NE(0.3 - 0.2, 0.1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.later) + " - " + c.earlier);
    const DecimalDifference d(c.later, c.earlier);
    EXPECT_EQ(d.Sign(), c.sign);
    EXPECT_EQ(d.Value(), c.value);
  }
  for (const char* bad : {"", "1e", "abc", "1.2.3", "--1"})
    EXPECT_THROW(DecimalDifference(bad, "0"), std::invalid_argument) << bad;
}

// Exponents as large as a long holds, far apart, or against a long mantissa:
// exact, with work that follows the digits written.
TEST(DecimalDifferenceTest, ExactForAnyExponent) {
  const double inf = std::numeric_limits<double>::infinity();
  // 1 + 2^-53, halfway between 1 and the next double: on its own it rounds
  // to even (1), the least amount more or less decides.
  const std::string halfway = "1.00000000000000011102230246251565404236316680908203125";
  struct Case {
    std::string later, earlier;
    int sign;
    double value;
  };
  const Case cases[] = {
      {"0." + std::string(1000000, '0') + "1e1000001", "0.5", 1, 0.5},
      {"1" + std::string(400, '0') + "1", "1e401", 1, 1.0},
      {"1e-1000000", "1e-1000001", 1, 0.0},
      {"1e9223372036854775806", "1e9223372036854775805", 1, inf},
      {"-1e9223372036854775806", "1", -1, -inf},
      {"1e-9223372036854775000", "2e-9223372036854775000", -1, -0.0},
      {halfway, "0", 1, 1.0},
      {halfway, "-1e-9000000000000000000", 1, 1.0000000000000002},
      {halfway, "1e-9000000000000000000", 1, 1.0},
      {"1e-9000000000000000000", "-" + halfway, 1, 1.0000000000000002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.later.substr(0, 40) + " - " + c.earlier);
    const DecimalDifference d(c.later, c.earlier);
    EXPECT_EQ(d.Sign(), c.sign);
    EXPECT_EQ(d.Value(), c.value);
    EXPECT_EQ(std::signbit(d.Value()), c.sign < 0);
  }
  for (const char* beyond : {"1e9223372036854775808", "0e-99999999999999999999", "9e9223372036854775807"})
    EXPECT_THROW(DecimalDifference(beyond, "0"), std::out_of_range) << beyond;
}

TEST(DecimalDifferenceTest, TenthsGiveTheDoubleNearestToOneTenth) {
  for (int step = 1; step <= 3000; ++step) {
    ASSERT_EQ(DecimalDifference(casehistories::TenthsText(step), casehistories::TenthsText(step - 1)).Value(),
              0.1)
        << step;
  }
}

// Of consecutive doubles: the differences of their shortest texts, whichever path the
// digits take (exact small integers, a wide gap of exponents, overflow).
TEST(DecimalDifferenceTest, DoublesGiveTheDifferenceOfTheirShortestTexts) {
  auto text = [](double value) {
    char buffer[32];
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end.ptr);
  };
  std::vector<std::pair<double, double>> pairs = {
      {0.3, 0.2}, {0.30000000000000004, 0.2}, {1e-320, 0.0}, {0.0, -0.0}, {1e308, -1e308}, {1e22, 1e-22},
      {123456789.125, 123456789.0}, {5e-324, -5e-324}, {1e23, 1e22}, {-0.7, -0.70000000000000007},
      // Halves (the nearest integer of a tie is even), the last of six
      // decimals, and values about 2^50 / 10^k, where the fast path of a few
      // decimals hands over to the text.
      {2.5, 0.5}, {-3.5, 1.5}, {0.000002, 0.000001}, {0.0000015, 0.000001}, {1125899906.842624, 0.1},
      {1125899906842624.0, 1125899906842623.0}, {112589990684.2624, 112589990684.2623}, {1e15 + 0.125, 1e15}};
  std::mt19937_64 random(19);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int k = 0; k < 20000; ++k) {
    const double scale = std::pow(10.0, static_cast<int>(random() % 30) - 15);
    const double a = std::round(unit(random) * 1e6) / 1e3 * scale;
    const double b = k % 3 == 0 ? a + 0.1 * scale : unit(random) * scale * (k % 2 ? 1.0 : -1.0);
    pairs.emplace_back(a, b);
  }
  std::vector<double> chain;
  for (const auto& [later, earlier] : pairs) chain.insert(chain.end(), {earlier, later});
  const std::vector<DecimalDifference> consecutive = DecimalDifference::Consecutive(chain.data(), chain.size());
  ASSERT_EQ(consecutive.size(), chain.size() - 1);
  for (std::size_t k = 1; k < chain.size(); ++k) {
    const DecimalDifference reference(text(chain[k]), text(chain[k - 1]));
    ASSERT_EQ(consecutive[k - 1].Sign(), reference.Sign()) << k;
    ASSERT_EQ(consecutive[k - 1].Value(), reference.Value()) << text(chain[k]) << " - " << text(chain[k - 1]);
    ASSERT_EQ(std::signbit(consecutive[k - 1].Value()), std::signbit(reference.Value())) << k;
  }
}

// ---------------------------------------------------------------------------
// Tables and histories.

TEST(NumericTableTest, SeparatorsCommentsHeader) {
  struct Case {
    const char* label;
    const char* text;
    std::vector<std::string> header;
    std::vector<std::vector<double>> rows;
    std::vector<std::size_t> lines;
  };
  const Case cases[] = {
      {"commas, blanks, header, comments", "# a comment\ntime, stretch\n\n0, 1 # first\n 0.5 ,1.25\n",
       {"time", "stretch"}, {{0.0, 1.0}, {0.5, 1.25}}, {4, 5}},
      {"blanks and tabs, CRLF, signs", "0\t1\r\n  +0.5   -2e-3  \r\n", {}, {{0.0, 1.0}, {0.5, -0.002}}, {1, 2}},
      {"a last line without line end", "1 2\n3 4", {}, {{1, 2}, {3, 4}}, {1, 2}},
      // A UTF-8 byte-order mark is no part of the first line.
      {"a byte-order mark, no header", "\xEF\xBB\xBF" "0,1\n0.5,2\n", {}, {{0.0, 1.0}, {0.5, 2.0}}, {1, 2}},
      {"a byte-order mark, a header", "\xEF\xBB\xBF" "t,l\n0,1\n", {"t", "l"}, {{0.0, 1.0}}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const NumericTable table = NumericTable::Parse("t.csv", c.text);
    EXPECT_EQ(table.Header(), c.header);
    ASSERT_EQ(table.Rows().size(), c.rows.size());
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      EXPECT_EQ(table.Rows()[r].line, c.lines[r]);
      ASSERT_EQ(table.Rows()[r].fields.size(), c.rows[r].size());
      for (std::size_t k = 0; k < c.rows[r].size(); ++k) EXPECT_EQ(table.Rows()[r].fields[k].value, c.rows[r][k]);
    }
  }
  const NumericTable table = NumericTable::Parse("d.csv", "time stress stretch\n0 0 1\n");
  EXPECT_EQ(table.ColumnNamed("stretch"), 2);
  EXPECT_EQ(table.ColumnNamed("strain"), -1);
  EXPECT_EQ(NumericTable::Parse("b.csv", "\xEF\xBB\xBF" "1 2\n").Rows()[0].fields[0].column, 1u);
}

// A field beyond double precision is called what it is, wherever it stands;
// a subnormal is a number.
TEST(NumericTableTest, FieldsBeyondDoublePrecision) {
  const std::string range = " is out of the range of double precision: it ";
  struct Case {
    const char* text;
    std::string message;
  };
  const Case cases[] = {
      {"0 1\n0.1 1e-400\n", "t.csv:2:5: '1e-400'" + range + "underflows to 0"},
      {"0 1\n0.1 -2e-324\n", "t.csv:2:5: '-2e-324'" + range + "underflows to 0"},
      {"0 1\n0.1 1e-99999999999999999999\n", "t.csv:2:5: '1e-99999999999999999999'" + range + "underflows to 0"},
      {"0 1\n0.1 +1e400\n", "t.csv:2:5: '+1e400'" + range + "overflows to infinity"},
      {"0 1\n0.1 1e99999999999999999999\n", "t.csv:2:5: '1e99999999999999999999'" + range + "overflows to infinity"},
      {"1e-400 1\n0 1\n", "t.csv:1:1: '1e-400'" + range + "underflows to 0"},  // a row, not a header
      {"0 1\n0.1 inf\n", "t.csv:2:5: 'inf' is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      NumericTable::Parse("t.csv", c.text);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
  EXPECT_EQ(NumericTable::Parse("t.csv", "3e-324\n").Rows()[0].fields[0].value, 5e-324);
}

// Text of the input as messages show it: escaped byte by byte, long text
// shortened without cutting a character.
TEST(VisibleTextTest, EscapesAndShortens) {
  struct Case {
    std::string text, of, message;
  };
  const Case cases[] = {
      {"plain, é ≤ 😀", "plain, é ≤ 😀", "plain, é ≤ 😀"},
      {"a\\b \r\n\t", "a\\\\b \\r\\n\\t", "a\\b \\r\\n\\t"},
      {std::string("\x1b[2J \0 \x7f", 8), "\\x1b[2J \\x00 \\x7f", "\\x1b[2J \\x00 \\x7f"},
      {"\xc2\x9b \xc2\xa0", "\\xc2\\x9b \xc2\xa0", "\\xc2\\x9b \xc2\xa0"},  // C1 CSI; no-break space kept
      // Not UTF-8: a stray byte, an overlong form, a surrogate, beyond U+10FFFF, cut short.
      {"\xff \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x89",
       "\\xff \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xe2\\x89",
       "\\xff \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xe2\\x89"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.of);
    EXPECT_EQ(VisibleText::Of(c.text), c.of);
    EXPECT_EQ(VisibleText::Message(c.text), c.message);
    EXPECT_EQ(VisibleText::Message(VisibleText::Message(c.text)), c.message);
  }

  const std::string longest(VisibleText::kLongest, 'a');
  EXPECT_EQ(VisibleText::Quoted(longest), "'" + longest + "'");
  EXPECT_EQ(VisibleText::Quoted(longest + "\n", '"'), "\"" + std::string(40, 'a') + "...\" (65 bytes)");
  // The character at byte 40 is left out whole.
  const std::string wide = std::string(39, 'a') + "é" + std::string(30, 'b');
  EXPECT_EQ(VisibleText::Excerpt(wide), std::string(39, 'a') + "... (71 bytes)");
  EXPECT_EQ(VisibleText::Path(std::string(4096, 'p')), std::string(4096, 'p'));
  EXPECT_EQ(VisibleText::Path(std::string(4097, 'p')), std::string(40, 'p') + "... (4097 bytes)");
  EXPECT_EQ(VisibleText::Message(std::string(300, 'm'), 200), std::string(200, 'm') + "... (300 bytes)");
}

TEST(LoadingHistoryTest, StepsAndTheFirstRow) {
  const LoadingHistory h = LoadingHistory::FromTable(
      NumericTable::Parse("h.csv", "0 1\n0.5 1.1\n1.5 1.2\n1.6 1.3\n"), TestMode::Uniaxial, 0, 1);
  ASSERT_EQ(h.Size(), 4u);
  // The first row is reached from the undeformed state in the second row's step.
  const double steps[] = {0.5, 0.5, 1.0, 0.1};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(h.Step(i), steps[i]) << i;
  Tensor F = Zeros();
  h.FillDeformationGradient(1, F);
  const double lateral = 1 / std::sqrt(1.1);
  EXPECT_EQ(F, (Tensor{{1.1, 0.0, 0.0}, {0.0, lateral, 0.0}, {0.0, 0.0, lateral}}));

  // Columns of a wider data file.
  const LoadingHistory d = LoadingHistory::FromTable(
      NumericTable::Parse("d.csv", "stress,time,stretch\n5,0,1\n6,0.1,1.5\n"), TestMode::Uniaxial, 1, 2);
  EXPECT_EQ(d.Time(1), 0.1);
  EXPECT_EQ(d.Deformation(1)[0], 1.5);
}

// Times across zero and in mixed notations, and a time of a million digits
// with an exponent to match: every step as exact as 0.1 - 0.
TEST(LoadingHistoryTest, ExactStepsWhateverTheTimesLookLike) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<double> times, steps;
  };
  const Case cases[] = {
      {"across zero", "-0.3 1\n-0.2 1.1\n-0.1 1.2\n0 1.3\n0.1 1.4\n", {-0.3, -0.2, -0.1, 0.0, 0.1},
       {0.1, 0.1, 0.1, 0.1, 0.1}},
      {"mixed exponents", "-3e-1 1\n-0.02E1 1.1\n-1e-1 1.2\n0e5 1.3\n1E-1 1.4\n", {-0.3, -0.2, -0.1, 0.0, 0.1},
       {0.1, 0.1, 0.1, 0.1, 0.1}},
      {"a long mantissa", "0 1\n0." + std::string(1000000, '0') + "1e1000001 1.1\n2 1.2\n", {0.0, 1.0, 2.0},
       {1.0, 1.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const LoadingHistory h =
        LoadingHistory::FromTable(NumericTable::Parse("h.csv", c.text), TestMode::Uniaxial, 0, 1);
    ASSERT_EQ(h.Size(), c.times.size());
    for (std::size_t i = 0; i < h.Size(); ++i) {
      EXPECT_EQ(h.Time(i), c.times[i]) << i;
      EXPECT_EQ(h.Step(i), c.steps[i]) << i;
    }
  }
}

// |det F - 1| <= 1e-6 on both sides of 1 alike: 0.999999 as a double lies
// below 1 - 1e-6, 1.000001 above 1 + 1e-6, and both pass; a step further
// out both fail. In a sheared F the products are larger, and so is the
// determinant's rounding (1.3 - 3 · 0.1).
TEST(LoadingHistoryTest, DeterminantToleranceIsSymmetric) {
  struct Case {
    const char* row;
    bool accepted;
  };
  const Case cases[] = {
      {"0.999999 0 0 0 1 0 0 0 1", true},          {"1.000001 0 0 0 1 0 0 0 1", true},
      {"1 0 0 0 0.999999 0 0 0 1", true},          {"1 0 0 0 1 0 0 0 1.000001", true},
      {"0.9999989 0 0 0 1 0 0 0 1", false},        {"1.0000011 0 0 0 1 0 0 0 1", false},
      {"1.299999 3 0 0.1 1 0 0 0 1", true},        {"1.300001 3 0 0.1 1 0 0 0 1", true},
      {"1.2999989 3 0 0.1 1 0 0 0 1", false},      {"1.3000011 3 0 0.1 1 0 0 0 1", false},
      {"1 0 0 0 1e200 0 0 0 1e200", false},  // products beyond the double range earn no allowance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const std::string text = std::string("0 1 0 0 0 1 0 0 0 1\n0.1 ") + c.row + "\n";
    try {
      LoadingHistory::FromTable(NumericTable::Parse("f.txt", text), TestMode::General, 0, 1);
      EXPECT_TRUE(c.accepted);
    } catch (const InputError& error) {
      EXPECT_FALSE(c.accepted) << error.what();
      EXPECT_NE(std::string(error.what()).find("differs from 1 by more than 1e-06"), std::string::npos) << error.what();
    }
  }
}

// ---------------------------------------------------------------------------
// Material file.

using materialconfigurations::Configuration;
using materialconfigurations::Label;

std::vector<Configuration> AllConfigurations() { return materialconfigurations::All(false); }

// A valid material with distinct, awkward doubles for every key.
Material Awkward(const Configuration& c) {
  Material m = materialconfigurations::Blank(c);
  double value = 0.1 + 0.2;  // 0.30000000000000004
  for (const std::string& key : m.Keys()) {
    m.Set(key, value);
    value = value * 1.7 + 1.0 / 3.0;
  }
  if (c.law == Law::Humphrey) m.Set("viscous.c2", m.Get("equilibrium.c2"));
  return m;
}

TEST(MaterialFileTest, WrittenFileReadsBackToTheSameDoubles) {
  for (const Configuration& c : AllConfigurations()) {
    SCOPED_TRACE(Label(c));
    Material m = Awkward(c);
    if (m.Has("viscosity.eta")) m.Set("viscosity.eta", 5e-324);  // smallest subnormal
    m.Set("equilibrium.c1", 123456789.00000001);
    const Material back = MaterialFile::Parse("back.toml", MaterialFile::ToToml(m));
    EXPECT_EQ(back.law, m.law);
    EXPECT_EQ(back.viscosity, m.viscosity);
    EXPECT_EQ(back.mullins, m.mullins);
    ASSERT_EQ(back.Keys(), m.Keys());
    for (const std::string& key : m.Keys()) EXPECT_EQ(back.Get(key), m.Get(key)) << key;
  }
}

TEST(MaterialTest, KeysBoundsAndTie) {
  Material m;
  m.law = Law::Humphrey;
  m.viscosity = Form::Haupt;
  m.mullins = true;
  EXPECT_EQ(m.Keys(), (std::vector<std::string>{"equilibrium.c1", "equilibrium.c2", "viscous.c1", "viscous.c2",
                                                "viscosity.mu", "viscosity.xi", "viscosity.tau_max",
                                                "viscosity.tau_min", "viscosity.tau_q", "viscosity.zeta",
                                                "mullins.alpha", "mullins.beta", "mullins.gamma"}));
  EXPECT_EQ(m.TiedKey("viscous.c2"), "equilibrium.c2");
  EXPECT_EQ(m.TiedKey("equilibrium.c2"), "viscous.c2");
  EXPECT_EQ(m.TiedKey("viscous.c1"), "");
  EXPECT_THROW(m.Get("viscosity.eta"), std::out_of_range);
  Material hyperelastic = m;
  hyperelastic.viscosity = Form::None;
  EXPECT_EQ(hyperelastic.TiedKey("equilibrium.c2"), "") << "no viscous.c2 to set with it";

  using B = Material::Bound;
  struct Case {
    Law law;
    Form form;
    const char* key;
    B bound;
  };
  const Case cases[] = {
      {Law::Humphrey, Form::Haupt, "equilibrium.c1", B::Positive},
      {Law::Humphrey, Form::Haupt, "equilibrium.c2", B::Positive},
      {Law::Humphrey, Form::Haupt, "viscous.c1", B::NonNegative},
      {Law::Humphrey, Form::Haupt, "viscous.c2", B::Positive},
      {Law::Humphrey, Form::Haupt, "viscosity.mu", B::Positive},
      {Law::Humphrey, Form::Haupt, "viscosity.xi", B::NonNegative},
      {Law::Humphrey, Form::Panda, "viscosity.xi", B::Free},
      {Law::Humphrey, Form::Panda, "viscosity.zeta", B::NonNegative},
      {Law::Humphrey, Form::Panda, "viscosity.tau_q", B::Positive},
      {Law::Yeoh, Form::Constant, "equilibrium.c2", B::Free},
      {Law::Yeoh, Form::Constant, "viscous.c2", B::Free},
      {Law::Yeoh, Form::Constant, "viscosity.eta", B::Positive},
      {Law::NeoHookean, Form::Constant, "viscous.c1", B::NonNegative},
  };
  for (const Case& c : cases) {
    Material probe;
    probe.law = c.law;
    probe.viscosity = c.form;
    EXPECT_EQ(probe.BoundOf(c.key), c.bound) << Material::LawName(c.law) << " " << c.key;
  }
  Material nh;
  EXPECT_FALSE(nh.Has("equilibrium.c2"));
}

// Configure must call the setter that matches the file, with the arguments
// in the setter's order: the same stresses, bit for bit, as the direct call.
TEST(MaterialTest, ConfigureMatchesTheSetters) {
  using Setter = std::function<void(FNVModel&, const Material&)>;
  auto get = [](const Material& m, const char* key) { return m.Get(key); };
  auto nvp = [&](const Material& m) {
    return Vector{get(m, "viscosity.mu"),      get(m, "viscosity.xi"),    get(m, "viscosity.tau_max"),
                  get(m, "viscosity.tau_min"), get(m, "viscosity.tau_q"), get(m, "viscosity.zeta")};
  };
  auto mul = [&](const Material& m) {
    return Vector{get(m, "mullins.alpha"), get(m, "mullins.beta"), get(m, "mullins.gamma")};
  };
  auto c1e = [&](const Material& m) { return get(m, "equilibrium.c1"); };
  auto c1oe = [&](const Material& m) { return get(m, "viscous.c1"); };
  auto c2e = [&](const Material& m) { return get(m, "equilibrium.c2"); };
  auto c2oe = [&](const Material& m) { return get(m, "viscous.c2"); };
  auto eta = [&](const Material& m) { return get(m, "viscosity.eta"); };
  const Setter direct = [&](FNVModel& model, const Material& m) {
    if (m.viscosity == Form::Haupt) model.SetViscosityType(FNVModel::Haupt);
    const bool constant = m.viscosity == Form::Constant;
    switch (m.law) {
      case Law::NeoHookean:
        if (constant) model.SetNeoHookeanMaterialParams(c1e(m), c1oe(m), eta(m));
        else if (m.mullins) model.SetNeoHookeanMaterialParams(c1e(m), c1oe(m), nvp(m), mul(m));
        else model.SetNeoHookeanMaterialParams(c1e(m), c1oe(m), nvp(m));
        break;
      case Law::Humphrey:
        if (constant && m.mullins) model.SetHumphreyMaterialParams(c1e(m), c2e(m), c1oe(m), c2oe(m), eta(m), mul(m));
        else if (constant) model.SetHumphreyMaterialParams(c1e(m), c2e(m), c1oe(m), c2oe(m), eta(m));
        else if (m.mullins) model.SetHumphreyMaterialParams(c1e(m), c2e(m), c1oe(m), c2oe(m), nvp(m), mul(m));
        else model.SetHumphreyMaterialParams(c1e(m), c2e(m), c1oe(m), c2oe(m), nvp(m));
        break;
      case Law::Yeoh:
        if (constant) model.SetYeohMaterialParams(c1e(m), c2e(m), c1oe(m), c2oe(m), eta(m));
        else if (m.mullins) model.SetYeohMaterialParams(c1e(m), c2e(m), c1oe(m), c2oe(m), nvp(m), mul(m));
        else model.SetYeohMaterialParams(c1e(m), c2e(m), c1oe(m), c2oe(m), nvp(m));
        break;
    }
  };
  // Load and unload, so that viscosity and softening both act.
  LoadingHistory h(TestMode::Uniaxial, "ramp");
  for (int i = 0; i <= 40; ++i) {
    const double stretch = 1.0 + 0.01 * (i <= 20 ? i : 40 - i);
    h.Append(0.05 * i, 0.05, &stretch);
  }
  for (const Configuration& c : AllConfigurations()) {
    SCOPED_TRACE(Label(c));
    Material m;
    m.law = c.law;
    m.viscosity = c.form;
    m.mullins = c.mullins;
    // Distinct values, so that a swapped argument shows; ranges kept sane.
    const std::pair<const char*, double> values[] = {
        {"equilibrium.c1", 0.3}, {"equilibrium.c2", 1.7}, {"viscous.c1", 0.9}, {"viscous.c2", 1.7},
        {"viscosity.eta", 2.5}, {"viscosity.mu", 2.5}, {"viscosity.xi", 1.3}, {"viscosity.tau_max", 0.8},
        {"viscosity.tau_min", 0.3}, {"viscosity.tau_q", 20.0}, {"viscosity.zeta", 2.0},
        {"mullins.alpha", 1.5}, {"mullins.beta", 3.0}, {"mullins.gamma", 0.2}};
    for (const auto& [key, value] : values)
      if (m.Has(key)) m.Set(key, value);
    if (c.law == Law::Yeoh) m.Set("viscous.c2", 0.4);
    FNVModel viaSetter;
    direct(viaSetter, m);
    EXPECT_EQ(HistoryRunner(m, Measure::Cauchy).RunAxial(h), ModelAxial(viaSetter, h));
  }
}

// The shared rule text is what the setters act on: empty exactly when the
// setter accepts the set, which then returns; otherwise it exits.
TEST(MaterialDeathTest, RuleAgreesWithTheSetters) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    FNVModel::MaterialType law;
    double c1e, c2e, c1oe, c2oe, eta;
    bool valid;
  };
  const Case cases[] = {
      {FNVModel::NeoHookean, 1.0, 0.0, 0.0, 0.0, 1.0, true},
      {FNVModel::NeoHookean, 0.0, 0.0, 1.0, 0.0, 1.0, false},
      {FNVModel::NeoHookean, 1.0, 0.0, -1.0, 0.0, 1.0, false},
      {FNVModel::NeoHookean, 1.0, 0.0, 1.0, 0.0, 0.0, false},
      {FNVModel::NeoHookean, nan, 0.0, 1.0, 0.0, 1.0, true},
      {FNVModel::Humphrey, 0.058, 2.95, 0.1373, 2.95, 1.0, true},
      {FNVModel::Humphrey, 0.058, 2.95, 0.1373, 2.9, 1.0, false},
      {FNVModel::Humphrey, 1.0, 0.0, 1.0, 0.0, 1.0, false},
      {FNVModel::Humphrey, 1.0, 1.0, 1.0, nan, 1.0, false},
      {FNVModel::Yeoh, 1.0, -0.5, 0.0, -0.5, 1.0, true},
      {FNVModel::Yeoh, 1.0, 1.0, 1.0, 1.0, -2.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(&c - cases));
    const std::string rule = FNVModel::ParameterRuleViolation(c.law, c.c1e, c.c2e, c.c1oe, c.c2oe, c.eta);
    EXPECT_EQ(rule.empty(), c.valid) << rule;
    auto set = [&c] {
      FNVModel model;
      if (c.law == FNVModel::NeoHookean) model.SetNeoHookeanMaterialParams(c.c1e, c.c1oe, c.eta);
      if (c.law == FNVModel::Humphrey) model.SetHumphreyMaterialParams(c.c1e, c.c2e, c.c1oe, c.c2oe, c.eta);
      if (c.law == FNVModel::Yeoh) model.SetYeohMaterialParams(c.c1e, c.c2e, c.c1oe, c.c2oe, c.eta);
      std::exit(0);
    };
    EXPECT_EXIT(set(), ::testing::ExitedWithCode(c.valid ? 0 : 255), "");
  }
}

TEST(MaterialTest, ConfigureRefusesARejectedSet) {
  Material m = Awkward({Law::Humphrey, Form::Panda, false});
  m.Set("viscous.c2", 2.0 * m.Get("equilibrium.c2"));
  FNVModel model;
  try {
    m.Configure(model);
    FAIL() << "accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()),
              "key 'viscous.c2': rejected by the humphrey law: C2oe, the viscous branch's exponent, must equal the "
              "equilibrium exponent C2e (the Humphrey law has one exponent for both branches)");
  }
}

// The step bound dt (1/tau_q + zeta |D|) <= 1 in simple shear, where the rate
// of deformation is the symmetric part of L = [[0, g/dt, 0], 0, 0]: |D| =
// g / (dt sqrt 2), not |L| = g / dt.
TEST(StepCheckTest, SimpleShearBoundUsesTheRateOfDeformation) {
  const Material material = MaterialFile::Read(Example("cyclic-loading.toml"));
  const double tauQ = material.Get("viscosity.tau_q"), zeta = material.Get("viscosity.zeta");
  for (double g : {0.4, 0.5}) {
    LoadingHistory shear(TestMode::General, "shear");
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double sheared[9] = {1, g, 0, 0, 1, 0, 0, 0, 1};
    shear.Append(0.0, 1.0, identity);
    shear.Append(1.0, 1.0, sheared);
    const double factor = 1.0 / tauQ + zeta * g / std::sqrt(2.0);
    HistoryRunner runner(material, Measure::Cauchy);
    if (factor <= 1.0) {
      EXPECT_NO_THROW(runner.RunAxial(shear)) << g;
      continue;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", factor);
    try {
      runner.RunAxial(shear);
      ADD_FAILURE() << "no error at " << g;
    } catch (const StepError& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("shear:0:1: the step to this row is too long for the material's viscosity: dt "
                            "(1/tau_q + zeta |D|) = ") + text +
                    " exceeds 1, and the explicit update of its internal variable q would leave [0, 1]; use "
                    "shorter steps");
    }
  }
}

// A neo-Hookean material; nonlinear is empty for a constant viscosity, else
// "form", mu, xi, tau_max, tau_min, tau_q, zeta as TOML lines.
Material NeoHookean(double c1oe, const std::string& viscosity) {
  return MaterialFile::Parse("nh.toml", "law = \"neo-hookean\"\n[equilibrium]\nc1 = 1\n[viscous]\nc1 = " +
                                            std::to_string(c1oe) + "\n[viscosity]\n" + viscosity);
}

// Rows from stretch 1 at time 0 to `to` in `steps` steps of dt.
LoadingHistory Ramp(double to, int steps, double dt) {
  LoadingHistory ramp(TestMode::Uniaxial, "ramp");
  for (int i = 0; i <= steps; ++i) {
    const double stretch = 1.0 + (to - 1.0) * i / steps;
    ramp.Append(dt * i, dt, &stretch);
  }
  return ramp;
}

// The message of the first row the runner refuses, or "" when it runs all.
std::string Refusal(const Material& material, const LoadingHistory& history) {
  try {
    HistoryRunner(material, Measure::Cauchy).RunAxial(history);
    return "";
  } catch (const StepError& error) {
    return error.what();
  }
}

// The explicit Runge-Kutta step is stable while dt 4 C1oe / eta <= 2.785...,
// where its amplification factor R(z) = 1 + z + z^2/2 + z^3/6 + z^4/24 of
// the relaxation mode (z = -dt 4 C1oe / eta) reaches 1. A neo-Hookean branch
// stepped to stretch 1.001 and held relaxes in the model (called without the
// runner) at one per cent below the limit, by R ~ 0.958 a step, and moves
// away from equilibrium at one per cent above it, by R ~ 1.042 a step until
// the nonlinearity of the branch takes over; the runner runs the first and
// refuses the second at its first row.
TEST(StepCheckTest, RungeKuttaBoundIsWhereTheRelaxationTurnsUnstable) {
  const double z = -StepCheck::kRungeKuttaLimit;
  EXPECT_NEAR(1 + z + z * z / 2 + z * z * z / 6 + z * z * z * z / 24, 1.0, 1e-15);
  const double dt = 0.25, stretch = 1.001;
  const double equilibrium = 2 * (stretch * stretch - 1 / stretch);
  LoadingHistory hold = Ramp(stretch, 1, dt);
  for (int i = 2; i <= 200; ++i) hold.Append(dt * i, dt, &stretch);
  for (double ratio : {0.99, 1.01}) {
    SCOPED_TRACE(ratio);
    char eta[32];
    std::snprintf(eta, sizeof eta, "%.17g", 4 * dt / (ratio * StepCheck::kRungeKuttaLimit));
    const Material material = NeoHookean(1.0, std::string("form = \"constant\"\neta = ") + eta + "\n");
    FNVModel model;
    material.Configure(model);
    const std::vector<double> stress = ModelAxial(model, hold);
    std::vector<double> overstress;
    for (std::size_t i = 1; i < stress.size(); ++i) overstress.push_back(std::fabs(stress[i] - equilibrium));
    if (ratio < 1.0) {
      for (std::size_t i = 1; i < overstress.size(); ++i) ASSERT_LT(overstress[i], overstress[i - 1]) << i;
      EXPECT_LT(overstress.back(), 1e-3 * overstress[0]);
      EXPECT_EQ(Refusal(material, hold), "");
    } else {
      for (std::size_t i = 1; i < 50; ++i) ASSERT_GT(overstress[i], overstress[i - 1]) << i;
      EXPECT_GT(overstress.back(), 10 * overstress[0]);
      EXPECT_EQ(Refusal(material, hold),
                "ramp:0:1: the step to this row is too long for the viscous branch: dt k = 2.813 exceeds "
                "2.785, the stability limit of the explicit Runge-Kutta step at its relaxation rate k; use shorter "
                "steps");
    }
  }
}

// Away from the relaxed state the relaxation rate of the viscous branch
// grows with Be. The check's rate bounds the largest eigenvalue of the
// relaxation's Jacobian, -d/dBe [(2/eta) Be dev sigma_oe(Be)] on symmetric
// tensors, found here by central differences and power iteration: equal to
// 4 W1 / eta at Be = I, above the true rate at deformed states of the
// neo-Hookean and Humphrey (C2 = 3) branches, and no more than twice it.
TEST(StepCheckTest, RungeKuttaRateBoundsTheRelaxationAtEveryState) {
  struct Law {
    const char* toml;
    double c1, c2;  // W1 = c1 (neo-Hookean, c2 = 0) or c1 c2 exp(c2 (I1 - 3))
  };
  const Law laws[] = {
      {"law = \"neo-hookean\"\n[equilibrium]\nc1 = 1.0\n[viscous]\nc1 = 1.0\n", 1.0, 0.0},
      {"law = \"humphrey\"\n[equilibrium]\nc1 = 1.0\nc2 = 3.0\n[viscous]\nc1 = 1.0\nc2 = 3.0\n", 1.0, 3.0},
  };
  const double eta = 2.0;
  for (const Law& law : laws) {
    const Material material =
        MaterialFile::Parse("m.toml", std::string(law.toml) + "[viscosity]\nform = \"constant\"\neta = 2.0\n");
    auto relaxation = [&](const Tensor3& Be) {
      const double I1 = Be[0][0] + Be[1][1] + Be[2][2];
      const double w1 = law.c2 == 0.0 ? law.c1 : law.c1 * law.c2 * std::exp(law.c2 * (I1 - 3.0));
      Tensor3 r{};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          double be_dev = 0.0;  // (Be dev Be)_ij
          for (int k = 0; k < 3; ++k) be_dev += Be[i][k] * (Be[k][j] - (k == j ? I1 / 3 : 0.0));
          r[i][j] = -(4.0 / eta) * w1 * be_dev;
        }
      return r;
    };
    // The largest |eigenvalue| of the relaxation's Jacobian at Be.
    auto trueRate = [&](const Tensor3& Be) {
      const int pairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
      double J[6][6];
      for (int c = 0; c < 6; ++c) {
        const double h = 1e-6;
        Tensor3 up = Be, down = Be;
        for (int sign : {1, -1}) {
          Tensor3& e = sign > 0 ? up : down;
          e[pairs[c][0]][pairs[c][1]] += sign * h;
          if (pairs[c][0] != pairs[c][1]) e[pairs[c][1]][pairs[c][0]] += sign * h;
        }
        const Tensor3 ru = relaxation(up), rd = relaxation(down);
        for (int r = 0; r < 6; ++r) J[r][c] = (ru[pairs[r][0]][pairs[r][1]] - rd[pairs[r][0]][pairs[r][1]]) / (2 * h);
      }
      std::vector<double> v = {1, 0.3, -0.7, 0.2, 0.1, -0.4};
      double norm = 0.0;
      for (int it = 0; it < 2000; ++it) {
        std::vector<double> w(6, 0.0);
        for (int r = 0; r < 6; ++r)
          for (int c = 0; c < 6; ++c) w[r] += J[r][c] * v[c];
        norm = 0.0;
        for (double x : w) norm += x * x;
        norm = std::sqrt(norm);
        for (int r = 0; r < 6; ++r) v[r] = w[r] / norm;
      }
      return norm;
    };
    // The check's rate at Be: 2.785 over the longest step it lets through
    // (bisection on dt, no rate of loading: F = F_old = I).
    auto boundRate = [&](const Tensor3& Be) {
      const Tensor3 I = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
      double lo = 1e-9, hi = 1e3;
      for (int it = 0; it < 200; ++it) {
        const double mid = std::sqrt(lo * hi);
        (StepCheck(material).Before(I, I, Be, mid).empty() ? lo : hi) = mid;
      }
      return StepCheck::kRungeKuttaLimit / lo;
    };
    SCOPED_TRACE(law.toml);
    const Tensor3 rest = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EXPECT_NEAR(boundRate(rest), trueRate(rest), 1e-6 * trueRate(rest));
    const double w1 = law.c1 * (law.c2 == 0.0 ? 1.0 : law.c2);
    EXPECT_NEAR(boundRate(rest), 4 * w1 / eta, 1e-9 * 4 * w1 / eta);
    const Tensor3 states[] = {
        {{{1.44, 0, 0}, {0, 1 / 1.2, 0}, {0, 0, 1 / 1.2}}},            // uniaxial, elastic stretch 1.2
        {{{1.0 / 1.3, 0, 0}, {0, 1.3 / 1.0, 0}, {0, 0, 1.0}}},        // pure shear
        {{{1 + 0.25, 0.5, 0}, {0.5, 1, 0}, {0, 0, 1}}},               // simple shear, gamma 0.5
    };
    for (const Tensor3& Be : states) {
      const double truth = trueRate(Be), bound = boundRate(Be);
      // The check refuses exactly beyond its formula's rate, whatever way
      // it takes to decide far from the limit.
      const double I1 = Be[0][0] + Be[1][1] + Be[2][2];
      double devNorm = 0.0, trace = 0.0;  // |dev Be|, tr(Be dev(Be)²)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          const double d = Be[i][j] - (i == j ? I1 / 3 : 0.0);
          devNorm += d * d;
          for (int k = 0; k < 3; ++k)
            trace += Be[i][j] * (Be[j][k] - (j == k ? I1 / 3 : 0.0)) * (Be[k][i] - (k == i ? I1 / 3 : 0.0));
        }
      double slope = 0.0;
      const double W1 = StepCheck::ViscousW1(material.law, law.c1, law.c2, I1, slope);
      const double formula = StepCheck::RelaxationRate(W1, slope, I1, std::sqrt(devNorm), std::sqrt(I1 * trace), eta);
      EXPECT_NEAR(bound, formula, 1e-12 * formula);
      EXPECT_GE(bound, truth * (1 - 1e-6));
      EXPECT_LE(bound, 2 * truth);
      EXPECT_GT(truth, 4 * law.c1 * (law.c2 == 0.0 ? 1.0 : law.c2) / eta);
    }
  }
}

// Both step bounds scale with the step: a fast ramp in many short steps,
// whose rate alone breaks either bound, runs; a slow step as long as a few
// of the material's time constants is refused, although those alone keep
// the bound.
TEST(StepCheckTest, StepBoundsHoldForStepsOtherThanOneSecond) {
  // q: tau_q 10 s, zeta 0.1; eta = 1 / (1 + |D|) and C1oe 0.001 keep the
  // Runge-Kutta step far from its limit. Runge-Kutta: 4 C1oe / eta = 400/s,
  // and 0.04/s.
  const Material q = NeoHookean(0.001, "form = \"panda\"\nmu = 1\nxi = 0\ntau_max = 1\ntau_min = 1\n"
                                        "tau_q = 10\nzeta = 0.1\n");
  const Material fast = NeoHookean(1.0, "form = \"constant\"\neta = 0.01\n");
  const Material slow = NeoHookean(0.1, "form = \"constant\"\neta = 10\n");
  const std::string qBound =
      "ramp:0:1: the step to this row is too long for the material's viscosity: dt (1/tau_q + zeta |D|) = 2 "
      "exceeds 1, and the explicit update of its internal variable q would leave [0, 1]; use shorter steps";
  const std::string rungeKutta =
      "ramp:0:1: the step to this row is too long for the viscous branch: dt k = 4 exceeds 2.785, the "
      "stability limit of the explicit Runge-Kutta step at its relaxation rate k; use shorter steps";
  struct Case {
    const char* label;
    const Material& material;
    LoadingHistory history;
    std::string refusal;
  };
  const Case cases[] = {
      {"q: to 1.5 in 0.05 s, steps of 0.1 ms", q, Ramp(1.5, 500, 1e-4), ""},
      {"q: held, steps of 20 s", q, Ramp(1.0, 3, 20.0), qBound},
      {"Runge-Kutta: to 1.2 in 0.2 s, steps of 1 ms", fast, Ramp(1.2, 200, 1e-3), ""},
      {"Runge-Kutta: held, steps of 100 s", slow, Ramp(1.0, 3, 100.0), rungeKutta},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Refusal(c.material, c.history), c.refusal);
  }
}

// ---------------------------------------------------------------------------
// The runner.

// The example histories hold the cases' doubles and steps, and the runner
// gives bit for bit the stresses of the model called as the cases call it.
TEST(HistoryRunnerTest, ReproducesTheCyclicCaseBitForBit) {
  const LoadingHistory h = LoadingHistory::Read(Example("cyclic-loading.csv"));
  ASSERT_EQ(h.Size(), static_cast<std::size_t>(casehistories::kCyclicRows));
  for (int step = 0; step < casehistories::kCyclicRows; ++step) {
    ASSERT_EQ(h.Deformation(step)[0], casehistories::CyclicStretch(step)) << step;
    ASSERT_EQ(h.Step(step), 0.1) << step;
  }

  FNVModel caseModel;
  casehistories::ConfigureCyclic(caseModel);
  Tensor F = Identity(), F_old = Identity(), Be = Identity(), Soe = Zeros();
  std::vector<double> expected;
  for (int step = 0; step < casehistories::kCyclicRows; ++step) {
    F[0][0] = casehistories::CyclicStretch(step);
    F[1][1] = 1 / sqrt(F[0][0]);
    F[2][2] = F[1][1];
    Tensor stress(3, Vector(3, 0.0));
    caseModel.CalculateStress(F, F_old, Soe, Be, 0.1, stress, FNVModel::PK1Stress, FNVModel::UniaxialLoading);
    expected.push_back(stress[0][0]);
  }

  HistoryRunner runner(MaterialFile::Read(Example("cyclic-loading.toml")), Measure::PK1);
  EXPECT_EQ(runner.RunAxial(h), expected);
}

TEST(HistoryRunnerTest, ReproducesTheRelaxationRunsBitForBit) {
  FNVModel caseModel;
  casehistories::ConfigureRelaxation(caseModel);
  HistoryRunner runner(MaterialFile::Read(Example("multiple-relaxation.toml")), Measure::Cauchy);
  for (int run = 0; run < casehistories::kRelaxationRuns; ++run) {
    SCOPED_TRACE(run);
    const std::vector<double> stretches = casehistories::RelaxationStretches(run);
    const LoadingHistory h = LoadingHistory::Read(Example("multiple-relaxation-" + std::to_string(run + 1) + ".csv"));
    ASSERT_EQ(h.Size(), stretches.size());
    Tensor F = Identity(), F_old = Identity(), Be = Identity(), Soe = Zeros();
    std::vector<double> expected;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
      ASSERT_EQ(h.Deformation(i)[0], stretches[i]) << i;
      ASSERT_EQ(h.Step(i), 0.1) << i;
      F[0][0] = stretches[i];
      F[1][1] = 1 / sqrt(F[0][0]);
      F[2][2] = F[1][1];
      Tensor stress(3, Vector(3, 0.0));
      caseModel.CalculateStress(F, F_old, Soe, Be, 0.1, stress, FNVModel::CauchyStress, FNVModel::UniaxialLoading);
      expected.push_back(stress[0][0]);
    }
    EXPECT_EQ(runner.RunAxial(h), expected);
  }
}

// With no memory in the model (constant viscosity, no softening) a history
// run twice gives the same stresses: the runner restarts F_old, Be and Soe.
// With the nonlinear viscosity the internal variable carries over and the
// second run differs.
TEST(HistoryRunnerTest, EveryHistoryStartsUndeformedWhileTheModelCarriesOver) {
  LoadingHistory ramp(TestMode::Uniaxial, "ramp");
  for (int i = 0; i < 50; ++i) {
    const double stretch = 1.0 - 0.004 * i;
    ramp.Append(0.1 * i, 0.1, &stretch);
  }
  HistoryRunner first(Awkward({Law::Humphrey, Form::Constant, false}), Measure::Cauchy);
  const std::vector<double> once = first.RunAxial(ramp);
  EXPECT_EQ(first.RunAxial(ramp), once);

  HistoryRunner second(MaterialFile::Read(Example("multiple-relaxation.toml")), Measure::Cauchy);
  const std::vector<double> fresh = second.RunAxial(ramp);
  EXPECT_NE(second.RunAxial(ramp), fresh);
}

// A uniaxial F run as a multiaxial history gives the full Cauchy stress,
// with the lateral normal stress still in it: less [2][2] times the
// identity, it is the uniaxial result, to rounding.
TEST(HistoryRunnerTest, MultiaxialLessLateralPressureIsUniaxial) {
  const LoadingHistory uni = LoadingHistory::Read(Example("cyclic-loading.csv"));
  LoadingHistory multi(TestMode::General, "multi");
  for (std::size_t i = 0; i < uni.Size(); ++i) {
    const double l = uni.Deformation(i)[0], s = 1 / std::sqrt(l);
    const double f[9] = {l, 0, 0, 0, s, 0, 0, 0, s};
    multi.Append(uni.Time(i), uni.Step(i), f);
  }
  for (const char* name : {"cyclic-loading.toml", "multiple-relaxation.toml"}) {
    SCOPED_TRACE(name);
    const Material material = MaterialFile::Read(Example(name));
    std::vector<Tensor> u, v;
    HistoryRunner(material, Measure::Cauchy).Run(uni, [&](std::size_t, const Tensor&, const Tensor& s) { u.push_back(s); });
    HistoryRunner(material, Measure::Cauchy).Run(multi, [&](std::size_t, const Tensor&, const Tensor& s) { v.push_back(s); });
    ASSERT_EQ(u.size(), v.size());
    double largest = 0.0, worst = 0.0, lateral = 0.0;
    for (std::size_t i = 0; i < u.size(); ++i) {
      EXPECT_EQ(u[i][2][2], 0.0);
      lateral = std::max(lateral, std::fabs(v[i][2][2]));
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          const double reduced = v[i][r][c] - (r == c ? v[i][2][2] : 0.0);
          largest = std::max(largest, std::fabs(v[i][r][c]));
          worst = std::max(worst, std::fabs(reduced - u[i][r][c]));
        }
    }
    EXPECT_GT(largest, 0.01);
    EXPECT_GT(lateral, 0.01 * largest);  // the multiaxial run keeps its lateral stress
    EXPECT_LE(worst, 1e-13 * largest);
  }
}

// Closed form: neo-Hookean with the viscous branch off (C1oe = 0) and no
// pressure (multiaxial) is sigma = 2 C1e B, so PK1 = F^-1 sigma = 2 C1e F^T
// and PK2 = F^-1 sigma F^-T = 2 C1e I, for a general F with det F = 1 read
// from a file row by row.
TEST(HistoryRunnerTest, NeoHookeanClosedFormInEveryMeasure) {
  const Material material = MaterialFile::Parse(
      "nh.toml", "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.75\n[viscous]\nc1 = 0\n"
                 "[viscosity]\nform = \"constant\"\neta = 3\n");
  const LoadingHistory general = LoadingHistory::FromTable(
      NumericTable::Parse("f.txt", "0 1 0 0 0 1 0 0 0 1\n0.1 1 0.3 0 0.1 1.03 0 0 0 1\n"),
      TestMode::General, 0, 1);
  const Tensor F = {{1, 0.3, 0}, {0.1, 1.03, 0}, {0, 0, 1}};
  Tensor B = Zeros();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) B[i][j] += F[i][k] * F[j][k];
  for (Measure measure : {Measure::Cauchy, Measure::PK1, Measure::PK2}) {
    SCOPED_TRACE(HistoryRunner::MeasureName(measure));
    Tensor last;
    HistoryRunner(material, measure).Run(general, [&last](std::size_t, const Tensor&, const Tensor& s) { last = s; });
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double expected = 2 * 0.75 * (i == j ? 1.0 : 0.0);
        if (measure == Measure::Cauchy) expected = 2 * 0.75 * B[i][j];
        if (measure == Measure::PK1) expected = 2 * 0.75 * F[j][i];
        EXPECT_NEAR(last[i][j], expected, 1e-12) << i << j;
      }
  }
}

// Simple shear, det F = 1: the Cauchy and second Piola-Kirchhoff stresses of
// an isotropic law stay symmetric, and PK2 = F^-1 sigma F^-T.
TEST(HistoryRunnerTest, SimpleShearStressesAreSymmetric) {
  LoadingHistory shear(TestMode::General, "shear");
  for (int i = 0; i <= 30; ++i) {
    const double g = 0.02 * i;
    const double f[9] = {1, g, 0, 0, 1, 0, 0, 0, 1};
    shear.Append(0.1 * i, 0.1, f);
  }
  const Material material = MaterialFile::Read(Example("cyclic-loading.toml"));
  for (Measure measure : {Measure::Cauchy, Measure::PK2}) {
    double asymmetry = 0.0, size = 0.0;
    HistoryRunner(material, measure).Run(shear, [&](std::size_t, const Tensor&, const Tensor& s) {
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          asymmetry = std::max(asymmetry, std::fabs(s[r][c] - s[c][r]));
          size = std::max(size, std::fabs(s[r][c]));
        }
    });
    EXPECT_GT(size, 0.01) << HistoryRunner::MeasureName(measure);
    EXPECT_LE(asymmetry, 1e-12 * size) << HistoryRunner::MeasureName(measure);
  }
}

}  // namespace

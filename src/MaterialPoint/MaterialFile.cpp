/*
 * Turns the text of a material file into a checked Material, and a Material back into such text.
 * Parsing runs in dependency order: the law, the presence of softening and the viscosity's form
 * are settled before the table whose keys they decide, because Material::Keys() answers from those
 * choices and supplies both the required and the permitted keys. Lookups go through a small reader
 * that turns a bad or missing entry into an InputError, so the first problem found ends the parse.
 * Writing walks the same Keys() list, which keeps the two directions in step.
 */
#include "MaterialFile.h"

#include <toml++/toml.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "InputError.h"
#include "TextFile.h"
#include "TomlDocument.h"
#include "VisibleText.h"

namespace {

const char* const kLaws = "\"neo-hookean\", \"humphrey\" or \"yeoh\"";
// There is no "none" here: a hyperelastic material is expressed by leaving both viscous tables
// out, so form = "none" is rejected as unknown.
const char* const kForms = "\"constant\", \"panda\" or \"haupt\"";

std::string TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    default: return "a date or time";
  }
}

// A TOML basic string of any text: quotes, backslashes and control
// characters escaped.
std::string TomlString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    // The range tests need the unsigned value: where char is signed, the bytes of a UTF-8 sequence
    // are negative and would pass for control characters. They are copied unchanged instead.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (u < 0x20 || u == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", u);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Reads one file's tables; every error names the file and the key.
class Reader {
public:
  // Only references are kept, so the path and the parsed root must outlive the reader.
  Reader(const std::string& path, const toml::table& root) : path(path), root(root) {}

  // A null node means the key is not in the file, so the position is given as 0, 0. Being
  // noreturn, this can end a value-returning function such as Number without a return after it.
  [[noreturn]] void Fail(const std::string& key, const toml::node* node, const std::string& what) const {
    if (node == nullptr) throw InputError::AtKey(path, key, 0, 0, what);
    const toml::source_position begin = node->source().begin;
    throw InputError::AtKey(path, key, begin.line, begin.column, what);
  }

  // Every key of table (named prefix) must be in allowed.
  void OnlyKeys(const toml::table& table, const std::string& prefix,
                const std::vector<std::string>& allowed, const std::string& context) const {
    for (auto&& [key, node] : table) {
      const std::string name(key.str());
      bool known = false;
      for (const std::string& a : allowed) known = known || a == name;
      if (known) continue;
      const std::string full = prefix.empty() ? name : prefix + "." + name;
      // The position is that of the key itself, not of its value, since the name is what is wrong.
      const toml::source_position begin = key.source().begin;
      throw InputError::AtKey(path, full, begin.line, begin.column,
                              "unknown key" + (context.empty() ? std::string() : " " + context));
    }
  }

  // An empty needed marks the table as optional: when absent, the reader's own empty table is
  // returned, so callers can query it like a real one. The reference is valid only as long as the
  // reader and the root.
  const toml::table& Table(const std::string& key, bool& present, const std::string& needed) const {
    const toml::node* node = root.get(key);
    present = node != nullptr;
    if (node == nullptr) {
      if (needed.empty()) return empty;
      Fail(key, nullptr, "missing table (" + needed + ")");
    }
    if (!node->is_table()) Fail(key, node, "must be a table, not " + TypeName(*node));
    return *node->as_table();
  }

  std::string String(const toml::table& table, const std::string& prefix, const std::string& key,
                     const std::string& expected) const {
    const std::string full = prefix.empty() ? key : prefix + "." + key;
    const toml::node* node = table.get(key);
    if (node == nullptr) Fail(full, nullptr, "missing (" + expected + ")");
    if (!node->is_string()) Fail(full, node, "must be a string (" + expected + "), not " + TypeName(*node));
    return node->as_string()->get();
  }

  double Number(const toml::table& table, const std::string& prefix, const std::string& key,
                const std::string& needer) const {
    const std::string full = prefix + "." + key;
    const toml::node* node = table.get(key);
    if (node == nullptr) Fail(full, nullptr, "missing (needed by " + needer + ")");
    if (node->is_floating_point()) return node->as_floating_point()->get();
    // beta = 8 is accepted as 8.0. TOML's inf and nan are floats and pass through here, so
    // finiteness has to be checked by the caller.
    if (node->is_integer()) return static_cast<double>(node->as_integer()->get());
    Fail(full, node, "must be a number, not " + TypeName(*node));
  }

  // Takes the full dotted key and yields null when nothing is there, which Fail accepts.
  const toml::node* Node(const std::string& full) const { return root.at_path(full).node(); }

private:
  const std::string& path;
  const toml::table& root;
  const toml::table empty;
};

std::vector<std::string> Suffixes(const std::vector<std::string>& keys, const std::string& prefix) {
  std::vector<std::string> names;
  for (const std::string& key : keys) {
    // The dot is part of the comparison, so a table name never matches a longer name that starts
    // with it. With prefix "equilibrium", "equilibrium.c1" gives "c1".
    if (key.compare(0, prefix.size() + 1, prefix + ".") == 0) names.push_back(key.substr(prefix.size() + 1));
  }
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Shortest round-trip text, written as a TOML float.
std::string FloatText(double value) {
  // The shortest form of a finite double needs at most 24 characters, so the conversion cannot run
  // out of room.
  char buffer[32];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // 8 is printed as "8" and becomes "8.0", while 1e+20 is already a float in TOML because of its
  // exponent.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

Material MaterialFile::Read(const std::string& path) { return Parse(path, TextFile::Read(path)); }

Material MaterialFile::Parse(const std::string& path, const std::string& text) {
  const toml::table root = TomlDocument::Parse(path, text);
  Reader reader(path, root);
  // Checked before any table is looked up, so a misspelt table name is reported where it stands
  // and not as a missing table, or as a hyperelastic material.
  reader.OnlyKeys(root, "", {"law", "equilibrium", "viscous", "viscosity", "mullins", "volumetric", "units"}, "");

  Material material;
  const std::string law = reader.String(root, "", "law", std::string("one of ") + kLaws);
  if (law == "neo-hookean") material.law = Material::Law::NeoHookean;
  else if (law == "humphrey") material.law = Material::Law::Humphrey;
  else if (law == "yeoh") material.law = Material::Law::Yeoh;
  else reader.Fail("law", root.get("law"), "unknown law " + VisibleText::Quoted(law, '"') + ", expected " + kLaws);

  // The tables in file order. The keys of each depend on the law, the
  // viscosity's form and the presence of [mullins], all read before its table.
  bool present = false;
  // Only the presence is wanted here, though a mullins entry that is not a table already fails.
  // Its values are read in the loop below.
  reader.Table("mullins", material.mullins, "");
  const std::string lawName = std::string("the ") + Material::LawName(material.law) + " law";
  struct Section {
    const char* name;
    std::string needer;
    std::string needed;
  };
  // The viscosity's needer is filled in once its form is known. The softening needs no text for a
  // missing table, because its section is skipped when absent.
  const Section sections[] = {{"equilibrium", lawName, "the equilibrium branch's coefficients"},
                              {"viscous", lawName, "the viscous branch's coefficients"},
                              {"viscosity", "", "the viscosity's form and values"},
                              {"mullins", "the softening", ""}};
  // Neither [viscous] nor [viscosity]: a hyperelastic material. One of them
  // alone is a viscous branch with a table missing.
  const bool viscous = root.get("viscous") != nullptr || root.get("viscosity") != nullptr;
  // The default form is Constant, so it must be replaced before Keys() is first asked, or the
  // viscous keys would count as used.
  if (!viscous) material.viscosity = Material::Viscosity::None;
  // A copy, because needed and needer are completed inside the loop while the array is const.
  for (Section section : sections) {
    const std::string name = section.name;
    if (name == "mullins" && !material.mullins) continue;
    if ((name == "viscous" || name == "viscosity") && !viscous) continue;
    if (name == "viscous" || name == "viscosity")
      section.needed += "; a hyperelastic material has neither [viscous] nor [viscosity]";
    const toml::table& table = reader.Table(name, present, section.needed);
    if (name == "viscosity") {
      const toml::table& viscosity = table;
      const std::string form =
          reader.String(viscosity, "viscosity", "form", std::string("one of ") + kForms);
      if (form == "constant") material.viscosity = Material::Viscosity::Constant;
      else if (form == "panda") material.viscosity = Material::Viscosity::Panda;
      else if (form == "haupt") material.viscosity = Material::Viscosity::Haupt;
      else reader.Fail("viscosity.form", viscosity.get("form"),
                       "unknown form " + VisibleText::Quoted(form, '"') + ", expected " + kForms);
      section.needer = std::string("the ") + Material::ViscosityName(material.viscosity) + " viscosity";
    }
    // Keys() is asked again for each section since the form may just have been set. With form =
    // "constant" the only name is eta, so a leftover mu is refused.
    const std::vector<std::string> names = Suffixes(material.Keys(), name);
    std::vector<std::string> allowed = names;
    if (name == "viscosity") allowed.push_back("form");
    // Unknown keys are looked for before the values are read: a misspelt tau_mx is then reported
    // at its own position, not as a missing tau_max.
    reader.OnlyKeys(table, name, allowed, "(" + section.needer + " uses " + Joined(names) + ")");
    for (const std::string& key : names)
      material.Set(name + "." + key, reader.Number(table, name, key, section.needer));
  }

  // Runs only after all the tables are read, since a rule can span two of them, as the Humphrey
  // law's shared c2 does. The bulk modulus is not one of Keys() and gets its own check below.
  if (const std::optional<Material::Violation> violation = material.FirstViolation())
    reader.Fail(violation->key, reader.Node(violation->key), violation->what);

  // The bulk modulus of the solver interface, optional, after the rest.
  bool volumetric = false;
  const toml::table& table = reader.Table("volumetric", volumetric, "");
  if (volumetric) {
    reader.OnlyKeys(table, "volumetric", {"bulk_modulus"}, "(the solver interface uses bulk_modulus)");
    const double K = reader.Number(table, "volumetric", "bulk_modulus", "the solver interface's [volumetric]");
    // Zero, negative values, inf and nan are all refused.
    if (!std::isfinite(K) || !(K > 0.0))
      reader.Fail("volumetric.bulk_modulus", reader.Node("volumetric.bulk_modulus"), "must be a positive number");
    material.bulkModulus = K;
  }
  // Optional: the units of the values, shown in results, never applied.
  bool units = false;
  // Without [units] this is the empty table, so the key check and the loop below pass without
  // effect and the units keep their defaults.
  const toml::table& unitsTable = reader.Table("units", units, "");
  reader.OnlyKeys(unitsTable, "units", {"stress", "time", "length"}, "(the units are stress, time and length)");
  // Each key is paired with a pointer into material.units, so the assignment in the loop fills the
  // material directly.
  for (const auto& [key, unit] : {std::pair<const char*, std::string*>{"stress", &material.units.stress},
                                  {"time", &material.units.time}, {"length", &material.units.length}}) {
    if (unitsTable.get(key) == nullptr) continue;
    *unit = reader.String(unitsTable, "units", key, "the unit's name, as \"kPa\"");
    // An empty name is how ToToml recognises a unit that was not given, so it may not be stated in
    // a file.
    if (unit->empty()) reader.Fail(std::string("units.") + key, unitsTable.get(key), "must not be empty");
    if (!QuantityUnits::Plain(*unit))
      reader.Fail(std::string("units.") + key, unitsTable.get(key),
                  "must be a unit's name on one line, without control characters");
  }
  return material;
}

std::string MaterialFile::ToToml(const Material& material) {
  std::ostringstream out;
  // The law has to precede every table header, because in TOML a key after a header belongs to
  // that table.
  out << "law = \"" << Material::LawName(material.law) << "\"\n";
  std::string section;
  for (const std::string& key : material.Keys()) {
    const std::string table = key.substr(0, key.find('.'));
    // A header is written whenever the table part of the key changes. This relies on Keys()
    // listing the keys of one table together: a table opened twice is invalid TOML. A hyperelastic
    // material has no viscous keys, so neither header appears and Parse recognises it by that.
    if (table != section) {
      section = table;
      out << "\n[" << section << "]\n";
      if (section == "viscosity")
        out << "form = \"" << Material::ViscosityName(material.viscosity) << "\"\n";
    }
    // The meaning follows as a TOML comment, so it must stay on one line.
    out << key.substr(key.find('.') + 1) << " = " << FloatText(material.Get(key)) << "  # "
        << Material::Meaning(key) << "\n";
  }
  if (material.bulkModulus)
    out << "\n[volumetric]\nbulk_modulus = " << FloatText(*material.bulkModulus)
        << "  # bulk modulus K of the solver interface, U(J) = K/2 (J - 1)^2 (stress)\n";
  if (!material.units.Empty()) {
    out << "\n[units]\n";
    // Units not given are left out, and the header is written only if at least one is present. The
    // names are free text, hence the escaping.
    for (const auto& [key, unit] : {std::pair<const char*, const std::string*>{"stress", &material.units.stress},
                                    {"time", &material.units.time}, {"length", &material.units.length}})
      if (!unit->empty()) out << key << " = " << TomlString(*unit) << "\n";
  }
  return out.str();
}

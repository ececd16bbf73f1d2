#ifndef QUORVEL_TEST_MATERIALCONFIGURATIONS_H
#define QUORVEL_TEST_MATERIALCONFIGURATIONS_H

#include <string>
#include <vector>

#include "Material.h"

// Every combination of law, viscosity and softening that a material can
// have (the model softens with a constant viscosity under the Humphrey law
// only), for tests that run them all.
namespace materialconfigurations {

struct Configuration {
  Material::Law law;
  Material::Viscosity form;
  bool mullins;
};

inline std::vector<Configuration> All(bool hyperelastic) {
  using Law = Material::Law;
  using Form = Material::Viscosity;
  std::vector<Configuration> all;
  std::vector<Form> forms = {Form::Constant, Form::Panda, Form::Haupt};
  if (hyperelastic) forms.push_back(Form::None);
  for (Law law : {Law::NeoHookean, Law::Humphrey, Law::Yeoh})
    for (Form form : forms)
      for (bool mullins : {false, true})
        if (!(mullins && form == Form::Constant && law != Law::Humphrey)) all.push_back({law, form, mullins});
  return all;
}

// A material of the configuration, its values all zero.
inline Material Blank(const Configuration& c) {
  Material m;
  m.law = c.law;
  m.viscosity = c.form;
  m.mullins = c.mullins;
  return m;
}

inline std::string Label(const Configuration& c) {
  return std::string(Material::LawName(c.law)) + "/" + Material::ViscosityName(c.form) + (c.mullins ? "/mullins" : "");
}

}  // namespace materialconfigurations

#endif

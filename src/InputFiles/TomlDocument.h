#ifndef FNV_TOMLDOCUMENT_H
#define FNV_TOMLDOCUMENT_H

#include <toml++/toml.h>

#include <string>

#include "InputError.h"
#include "TextFile.h"

// A TOML input file of fnv (material or fit file), parsed whole; a syntax
// error becomes an InputError at its line and column.
struct TomlDocument {
  static toml::table Parse(const std::string& path, const std::string& text) {
    try {
      return toml::parse(text, path);
    } catch (const toml::parse_error& error) {
      const toml::source_position begin = error.source().begin;
      throw InputError::AtPlace(path, begin.line, begin.column, std::string(error.description()));
    }
  }
};

#endif

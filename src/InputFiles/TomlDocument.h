#ifndef FNV_TOMLDOCUMENT_H
#define FNV_TOMLDOCUMENT_H

#include <toml++/toml.h>

#include <cstddef>
#include <string>

#include "InputError.h"
#include "TextFile.h"
#include "VisibleText.h"

// A TOML input file of fnv (material or fit file), parsed whole; a syntax
// error becomes an InputError at its line and column.
struct TomlDocument {
  // toml++ quotes a key it cannot redefine whole, however long.
  static constexpr std::size_t kLongestDescription = 200;

  static toml::table Parse(const std::string& path, const std::string& text) {
    try {
      return toml::parse(text, path);
    } catch (const toml::parse_error& error) {
      const toml::source_position begin = error.source().begin;
      throw InputError::AtPlace(path, begin.line, begin.column,
                                VisibleText::Message(std::string(error.description()), kLongestDescription));
    }
  }
};

#endif

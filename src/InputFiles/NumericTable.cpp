#include "NumericTable.h"

#include <charconv>
#include <cmath>

#include "InputError.h"
#include "TextFile.h"
#include "VisibleText.h"

namespace {

struct Piece {
  std::string text;
  std::size_t column;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The fields of one line (comment already cut off). Comma-separated when the
// line holds a comma, so an empty field between two commas is kept (and
// rejected by the caller); otherwise runs of blanks separate.
std::vector<Piece> Split(const std::string& line) {
  std::vector<Piece> pieces;
  if (line.find(',') != std::string::npos) {
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = line.find(',', start);
      const std::size_t end = comma == std::string::npos ? line.size() : comma;
      std::size_t first = start, last = end;
      while (first < last && IsBlank(line[first])) ++first;
      while (last > first && IsBlank(line[last - 1])) --last;
      pieces.push_back({line.substr(first, last - first), first + 1});
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return pieces;
  }
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t first = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    pieces.push_back({line.substr(first, i - first), first + 1});
  }
  return pieces;
}

}  // namespace

bool NumericTable::ParseNumber(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+' || (first != text.data() && *first == '-')) return false;
  const std::from_chars_result result = std::from_chars(first, last, value);
  return result.ec == std::errc() && result.ptr == last;
}

NumericTable NumericTable::Read(const std::string& path, std::size_t columns) {
  return Parse(path, TextFile::Read(path), columns);
}

NumericTable NumericTable::Parse(const std::string& path, const std::string& text,
                                 std::size_t columns) {
  NumericTable table;
  table.path = path;
  table.columns = columns;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    const std::vector<Piece> pieces = Split(line);
    if (pieces.empty()) continue;

    double value = 0.0;
    if (table.rows.empty() && table.header.empty() && !ParseNumber(pieces[0].text, value)) {
      for (const Piece& piece : pieces) {
        if (piece.text.empty())
          throw InputError::AtPlace(path, lineNumber, piece.column, "empty column name");
        table.header.push_back(piece.text);
      }
      table.headerLine = lineNumber;
      continue;
    }

    Row row{lineNumber, {}};
    if (table.columns == 0) table.columns = pieces.size();
    if (pieces.size() != table.columns) {
      const std::size_t column =
          pieces.size() > table.columns ? pieces[table.columns].column : line.size() + 1;
      throw InputError::AtPlace(path, lineNumber, column,
                                "row has " + std::to_string(pieces.size()) + " fields, expected " +
                                    std::to_string(table.columns));
    }
    for (const Piece& piece : pieces) {
      if (piece.text.empty()) throw InputError::AtPlace(path, lineNumber, piece.column, "empty field");
      if (!ParseNumber(piece.text, value) || !std::isfinite(value))
        throw InputError::AtPlace(path, lineNumber, piece.column,
                                  VisibleText::Quoted(piece.text) + " is not a finite number");
      row.fields.push_back({value, piece.text, piece.column});
    }
    table.rows.push_back(std::move(row));
  }
  if (!table.header.empty() && table.columns != 0 && table.header.size() != table.columns)
    throw InputError::AtPlace(path, table.headerLine, 1,
                              "header has " + std::to_string(table.header.size()) +
                                  " names, the rows have " + std::to_string(table.columns) +
                                  " fields");
  return table;
}

int NumericTable::ColumnNamed(const std::string& name) const {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return static_cast<int>(i);
  }
  return -1;
}

void NumericTable::Fail(const Row& row, std::size_t field, const std::string& what) const {
  throw InputError::AtPlace(path, row.line, row.fields.at(field).column, what);
}

void NumericTable::Fail(const Row& row, const std::string& what) const {
  throw InputError::AtPlace(path, row.line, 1, what);
}

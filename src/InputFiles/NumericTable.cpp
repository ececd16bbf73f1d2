#include "NumericTable.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "DecimalDifference.h"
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

enum class Reading { Number, OutOfRange, NotANumber };

// A decimal number as from_chars reads it, with an optional leading '+'.
Reading ReadNumber(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+' || (first != text.data() && *first == '-')) return Reading::NotANumber;
  const std::from_chars_result result = std::from_chars(first, last, value);
  if (result.ptr != last) return Reading::NotANumber;
  if (result.ec == std::errc::result_out_of_range) return Reading::OutOfRange;
  return result.ec == std::errc() ? Reading::Number : Reading::NotANumber;
}

// The message of a number beyond the double range: its exact magnitude
// tells an overflow from an underflow (an exponent beyond a long, its sign).
std::string OutOfRange(const std::string& text) {
  bool overflows = false;
  try {
    overflows = DecimalDifference(text, "0").Value() != 0.0;
  } catch (const std::out_of_range&) {
    const std::size_t e = text.find_first_of("eE");
    overflows = e != std::string::npos && text[e + 1] != '-';
  }
  return VisibleText::Quoted(text) + " is out of the range of double precision: it " +
         (overflows ? "overflows to infinity" : "underflows to 0");
}

// A UTF-8 byte-order mark, which some editors write first.
const char* const kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

bool NumericTable::ParseNumber(const std::string& text, double& value) {
  return ReadNumber(text, value) == Reading::Number;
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
  std::size_t start = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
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
    // A number out of the double range is a row, and rejected as such.
    if (table.rows.empty() && table.header.empty() && ReadNumber(pieces[0].text, value) == Reading::NotANumber) {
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
      const Reading reading = ReadNumber(piece.text, value);
      if (reading == Reading::OutOfRange)
        throw InputError::AtPlace(path, lineNumber, piece.column, OutOfRange(piece.text));
      if (reading == Reading::NotANumber || !std::isfinite(value))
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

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
  std::string text;     // the field, its quotes removed
  std::string written;  // as written, for messages
  std::size_t column;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Where the line's content ends: at a '#' outside double quotes, else its end.
std::size_t ContentEnd(const std::string& line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == '#' && !quoted) return i;
  }
  return line.size();
}

// The field of line[first, last), blanks around it removed; a field in
// double quotes loses them (and "" in it stands for one quote). An
// unterminated quote is an error at its column.
Piece MakePiece(const std::string& path, std::size_t lineNumber, const std::string& line, std::size_t first,
                std::size_t last) {
  while (first < last && IsBlank(line[first])) ++first;
  while (last > first && IsBlank(line[last - 1])) --last;
  Piece piece{line.substr(first, last - first), line.substr(first, last - first), first + 1};
  if (piece.written.empty() || piece.written[0] != '"') return piece;
  if (piece.written.size() < 2 || piece.written.back() != '"')
    throw InputError::AtPlace(path, lineNumber, first + 1,
                              VisibleText::Quoted(piece.written) + " opens a quote that the field does not close");
  std::string text;
  for (std::size_t i = 1; i + 1 < piece.written.size(); ++i) {
    text += piece.written[i];
    if (piece.written[i] == '"') ++i;  // "" is one quote
  }
  std::size_t a = 0, b = text.size();
  while (a < b && IsBlank(text[a])) ++a;
  while (b > a && IsBlank(text[b - 1])) --b;
  piece.text = text.substr(a, b - a);
  return piece;
}

// The fields of one line (comment already cut off). Comma-separated when the
// line holds a comma outside quotes, so an empty field between two commas is
// kept (and rejected by the caller); otherwise runs of blanks outside quotes
// separate.
std::vector<Piece> Split(const std::string& path, std::size_t lineNumber, const std::string& line) {
  std::vector<Piece> pieces;
  bool commas = false, quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    commas = commas || (c == ',' && !quoted);
  }
  std::size_t i = 0;
  if (commas) {
    std::size_t start = 0;
    quoted = false;
    for (i = 0; i <= line.size(); ++i) {
      if (i < line.size() && line[i] == '"') quoted = !quoted;
      if (i == line.size() || (line[i] == ',' && !quoted)) {
        pieces.push_back(MakePiece(path, lineNumber, line, start, i));
        start = i + 1;
      }
    }
    return pieces;
  }
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t first = i;
    quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == '"') quoted = !quoted;
      ++i;
    }
    pieces.push_back(MakePiece(path, lineNumber, line, first, i));
  }
  return pieces;
}

// Whether text is valid UTF-8 (no overlong forms or surrogates checked:
// enough to tell a Latin-1 line, whose letters above 127 stand alone).
bool ValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    i += length;
  }
  return true;
}

// Latin-1 bytes in UTF-8: each byte is the code point of its value.
std::string FromLatin1(const std::string& text) {
  std::string utf8;
  for (char b : text) {
    const unsigned char c = static_cast<unsigned char>(b);
    if (c < 0x80) {
      utf8 += b;
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

// A unit as a units line writes it, in parentheses or brackets: "(s)" and
// "[s]" are "s"; an empty field is no unit.
bool Bracketed(const std::string& text) {
  return text.size() >= 2 && ((text.front() == '(' && text.back() == ')') || (text.front() == '[' && text.back() == ']'));
}
std::string Unit(const std::string& text) { return text.empty() ? text : text.substr(1, text.size() - 2); }

// What a reader takes before the first row, and how to declare the rest:
// the end of the message for a line that is neither.
const char* const kHeaderRule =
    ": before the first row a data file may hold blank lines, '#' comments, one line of column names and one "
    "line of their units, each in parentheses or brackets ((s), [mm]); to skip other lines at the top, declare their count "
    "(header_lines = N in the fit file's [[experiment]], --header-lines N for fnv drive)";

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
  return Parse(path, TextFile::Read(path), Layout{columns, 0});
}

NumericTable NumericTable::Read(const std::string& path, const Layout& layout) {
  return Parse(path, TextFile::Read(path), layout);
}

NumericTable NumericTable::Parse(const std::string& path, const std::string& text, std::size_t columns) {
  return Parse(path, text, Layout{columns, 0});
}

NumericTable NumericTable::Parse(const std::string& path, const std::string& text, const Layout& layout) {
  NumericTable table;
  table.path = path;
  table.columns = layout.columns;
  std::size_t lineNumber = 0;
  std::size_t start = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (lineNumber <= layout.skip) continue;
    line.erase(ContentEnd(line));
    std::vector<Piece> pieces = Split(path, lineNumber, line);
    if (pieces.empty()) continue;

    double value = 0.0;
    // A number out of the double range is a row, and rejected as such.
    if (table.rows.empty() && ReadNumber(pieces[0].text, value) == Reading::NotANumber) {
      const bool names = table.header.empty();
      bool units = !names && table.unitsLine == 0 && pieces.size() == table.header.size();
      for (const Piece& piece : pieces) units = units && (piece.text.empty() || Bracketed(piece.text));
      if (!names && !units)
        throw InputError::AtPlace(path, lineNumber, pieces[0].column,
                                  VisibleText::Quoted(pieces[0].written) + " is not a finite number" + kHeaderRule);
      // A header line in another encoding than UTF-8: Latin-1, which
      // testing machines write, reads any byte.
      for (Piece& piece : pieces)
        if (!ValidUtf8(piece.text)) {
          piece.text = FromLatin1(piece.text);
          table.latin1 = true;
        }
      for (const Piece& piece : pieces) {
        if (names && piece.text.empty())
          throw InputError::AtPlace(path, lineNumber, piece.column, "empty column name");
        (names ? table.header : table.units).push_back(names ? piece.text : Unit(piece.text));
      }
      (names ? table.headerLine : table.unitsLine) = lineNumber;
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
                                  VisibleText::Quoted(piece.written) + " is not a finite number");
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

std::vector<std::size_t> NumericTable::DropRepeated(std::size_t column) {
  std::vector<std::size_t> dropped;
  std::vector<Row> kept;
  kept.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    bool repeated = false;
    if (!kept.empty() && column < rows[r].fields.size()) {
      try {
        repeated = DecimalDifference(rows[r].fields[column].text, kept.back().fields[column].text).Sign() == 0;
      } catch (const std::exception&) {
        repeated = false;  // left to the history's check of the step
      }
    }
    if (repeated) dropped.push_back(r);
    else kept.push_back(std::move(rows[r]));
  }
  rows = std::move(kept);
  return dropped;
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

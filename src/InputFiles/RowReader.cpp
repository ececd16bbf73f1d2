#include "RowReader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "DecimalDifference.h"
#include "InputError.h"
#include "VisibleText.h"

namespace {

// A file is read this many bytes at a time.
constexpr std::size_t kBlock = 1 << 16;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

enum class Reading { Number, OutOfRange, NotANumber };

// A plain decimal of up to 2^53 in its digits without an exponent
// ("-12.375"), as from_chars reads it: the digits as an exact integer divided
// by an exact power of ten, one correctly rounded operation. False for any
// other text, which from_chars reads.
bool ReadShortDecimal(std::string_view text, double& value) {
  static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
  std::uint64_t digits = 0;
  std::size_t count = 0, decimals = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++count > 18) return false;
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      if (point) ++decimals;
    } else if (c == '.' && !point && count > 0) {
      point = true;
    } else {
      return false;
    }
  }
  if (count == 0 || (point && decimals == 0) || digits > (std::uint64_t(1) << 53) || decimals > 22) return false;
  const double magnitude = static_cast<double>(digits) / kPowers[decimals];
  value = negative ? -magnitude : magnitude;
  return true;
}

// A decimal number as from_chars reads it, with an optional leading '+'.
Reading ReadNumber(std::string_view text, double& value) {
  if (ReadShortDecimal(text, value)) return Reading::Number;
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
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

RowReader::RowReader(const std::string& path, std::size_t columns)
    : path(path), file(std::make_unique<TextFile::Blocks>(path)), columns(columns) {}

RowReader::RowReader(const std::string& path, std::string_view text, std::size_t columns)
    : path(path), text(text), atEnd(true), columns(columns) {}

bool RowReader::ParseNumber(std::string_view text, double& value) {
  return ReadNumber(text, value) == Reading::Number;
}

bool RowReader::NextLine(std::string_view& next) {
  std::size_t newline = text.find('\n');
  // A file's next block, until the line is whole: the part read is moved to
  // the front, so the buffer holds a block and the longest line.
  while (newline == std::string_view::npos && !atEnd) {
    const std::size_t scanned = text.size();
    buffer.erase(0, buffer.size() - text.size());
    atEnd = file->ReadInto(buffer, kBlock) == 0;
    text = buffer;
    newline = text.find('\n', scanned);
  }
  if (!started) {
    started = true;
    if (text.substr(0, 3) == kByteOrderMark) {
      text.remove_prefix(3);
      if (newline != std::string_view::npos) newline -= 3;
    }
  }
  if (text.empty()) return false;
  const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
  next = text.substr(0, end);
  text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  return true;
}

// The fields of one line (comment already cut off). Comma-separated when the
// line holds a comma, so an empty field between two commas is kept (and
// rejected by the caller); otherwise runs of blanks separate.
void RowReader::Split(std::string_view text) {
  pieces.clear();
  if (text.find(',') != std::string_view::npos) {
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = text.find(',', start);
      const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
      std::size_t first = start, last = end;
      while (first < last && IsBlank(text[first])) ++first;
      while (last > first && IsBlank(text[last - 1])) --last;
      pieces.push_back({text.substr(first, last - first), first + 1});
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    return;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) break;
    const std::size_t first = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    pieces.push_back({text.substr(first, i - first), first + 1});
  }
}

bool RowReader::Next() {
  std::string_view content;
  while (NextLine(content)) {
    ++line;
    const std::size_t hash = content.find('#');
    if (hash != std::string_view::npos) content = content.substr(0, hash);
    Split(content);
    if (pieces.empty()) continue;

    double value = 0.0;
    // A number out of the double range is a row, and rejected as such.
    if (rows == 0 && headerLine == 0 && ReadNumber(pieces[0].text, value) == Reading::NotANumber) {
      for (const Piece& piece : pieces) {
        if (piece.text.empty()) throw InputError::AtPlace(path, line, piece.column, "empty column name");
        header.emplace_back(piece.text);
      }
      headerLine = line;
      continue;
    }

    if (columns == 0) columns = pieces.size();
    if (pieces.size() != columns) {
      const std::size_t column = pieces.size() > columns ? pieces[columns].column : content.size() + 1;
      throw InputError::AtPlace(path, line, column,
                                "row has " + std::to_string(pieces.size()) + " fields, expected " +
                                    std::to_string(columns));
    }
    fields.clear();
    for (const Piece& piece : pieces) {
      if (piece.text.empty()) throw InputError::AtPlace(path, line, piece.column, "empty field");
      const Reading reading = ReadNumber(piece.text, value);
      if (reading == Reading::OutOfRange)
        throw InputError::AtPlace(path, line, piece.column, OutOfRange(std::string(piece.text)));
      if (reading == Reading::NotANumber || !std::isfinite(value))
        throw InputError::AtPlace(path, line, piece.column,
                                  VisibleText::Quoted(std::string(piece.text)) + " is not a finite number");
      fields.push_back({value, piece.text, piece.column});
    }
    ++rows;
    return true;
  }
  if (!header.empty() && columns != 0 && header.size() != columns)
    throw InputError::AtPlace(path, headerLine, 1,
                              "header has " + std::to_string(header.size()) + " names, the rows have " +
                                  std::to_string(columns) + " fields");
  return false;
}

void RowReader::Fail(std::size_t field, const std::string& what) const {
  throw InputError::AtPlace(path, line, fields.at(field).column, what);
}

void RowReader::Fail(const std::string& what) const { throw InputError::AtPlace(path, line, 1, what); }

std::size_t RowReader::ContentLines(const std::string& path) {
  TextFile::Blocks file(path);
  std::string text;
  std::size_t lines = 0, start = 0;
  bool first = true, atEnd = false;
  // Line by line, each whole in the buffer: a line has content when its
  // first character that is not a blank is neither '#' nor its end.
  while (true) {
    std::size_t newline = text.find('\n', start);
    if (newline == std::string::npos && !atEnd) {
      text.erase(0, start);
      start = 0;
      atEnd = file.ReadInto(text, kBlock) == 0;
      if (first && text.compare(0, 3, kByteOrderMark) == 0) start = 3;
      first = false;
      continue;
    }
    if (start >= text.size()) return lines;
    const std::size_t end = newline == std::string::npos ? text.size() : newline;
    std::size_t i = start;
    while (i < end && IsBlank(text[i])) ++i;
    if (i < end && text[i] != '#') ++lines;
    start = end + 1;
  }
}

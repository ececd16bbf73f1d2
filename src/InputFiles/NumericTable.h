#ifndef FNV_NUMERICTABLE_H
#define FNV_NUMERICTABLE_H

#include <cstddef>
#include <string>
#include <vector>

// A text file of rows of numbers: fields separated by commas (when the line
// holds a comma outside quotes; blanks around a field are ignored) or else by
// blanks and tabs; a field may stand in CSV double quotes ("0.02", a "" in
// them for one quote), which are no part of its text; '#' outside quotes
// starts a comment to the end of the line; blank lines are skipped, and a
// carriage return before the line end is a blank (CRLF). Before the first
// row there may be one header line of column names (a line whose first field
// is not a number) and after it one line of their units (as many fields, each
// in parentheses or brackets, "(s)", "[mm]", or empty), separated like the rows; a header line that is not valid
// UTF-8 is read as Latin-1 (ISO 8859-1) and kept in UTF-8. A reader may
// declare a count of lines at the top to skip unread (a title, the machine's
// settings) before these. Every row has the same number of fields (that of
// the first row, or the count the reader asks for), every field is a finite
// decimal number (a leading '+' allowed) within the range of double
// precision. A UTF-8 byte-order mark at the start of the text is skipped
// (columns of the first line count after it). Each field keeps its text as
// written, for exact decimal arithmetic on it.
class NumericTable {
public:
  struct Field {
    double value;
    std::string text;
    std::size_t column;  // from 1, in bytes
  };
  struct Row {
    std::size_t line;  // from 1
    std::vector<Field> fields;
  };

  // How a reader takes the file: columns 0: the first row sets the count;
  // skip: the lines at the top read as nothing at all.
  struct Layout {
    std::size_t columns = 0;
    std::size_t skip = 0;
  };

  // Reads and checks the whole file. Throws InputError "FILE:LINE:COLUMN:
  // what" (or "FILE: what" for a file that cannot be opened or read).
  static NumericTable Read(const std::string& path, std::size_t columns = 0);
  static NumericTable Read(const std::string& path, const Layout& layout);
  // The same on text already in memory; path is used for the messages.
  static NumericTable Parse(const std::string& path, const std::string& text,
                            std::size_t columns = 0);
  static NumericTable Parse(const std::string& path, const std::string& text, const Layout& layout);

  const std::string& Path() const { return path; }
  // The header's names; empty without a header line.
  const std::vector<std::string>& Header() const { return header; }
  std::size_t HeaderLine() const { return headerLine; }
  // The units line's units, brackets removed ("(s)" gives "s"); empty
  // without a units line.
  const std::vector<std::string>& Units() const { return units; }
  std::size_t UnitsLine() const { return unitsLine; }
  // Whether a header line was read as Latin-1.
  bool Latin1() const { return latin1; }
  // Removes the rows whose field `column` is the same decimal number as the
  // previous row's (the first of them kept), and returns the indices (from
  // 0, in the rows before) of those removed.
  std::vector<std::size_t> DropRepeated(std::size_t column);
  // Sets the value of a field, its text kept: a quantity derived from the
  // one written (a stretch from a displacement).
  void SetValue(std::size_t row, std::size_t field, double value) { rows.at(row).fields.at(field).value = value; }
  std::size_t Columns() const { return columns; }
  const std::vector<Row>& Rows() const { return rows; }
  // Index of the header name, or -1 when there is no such name.
  int ColumnNamed(const std::string& name) const;

  // An InputError at a field of a row.
  [[noreturn]] void Fail(const Row& row, std::size_t field, const std::string& what) const;
  [[noreturn]] void Fail(const Row& row, const std::string& what) const;

  // Parses one complete field as a double: a decimal number as from_chars
  // reads it (correctly rounded), with an optional leading '+'. False for
  // anything else, including a number beyond the double range (one that
  // overflows or underflows to 0).
  static bool ParseNumber(const std::string& text, double& value);

private:
  std::string path;
  std::vector<std::string> header;
  std::size_t headerLine = 0;
  std::vector<std::string> units;
  std::size_t unitsLine = 0;
  bool latin1 = false;
  std::size_t columns = 0;
  std::vector<Row> rows;
};

#endif

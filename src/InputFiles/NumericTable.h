#ifndef FNV_NUMERICTABLE_H
#define FNV_NUMERICTABLE_H

#include <cstddef>
#include <string>
#include <vector>

#include "RowReader.h"

// A text file of rows of numbers, read whole in the format of RowReader,
// which reads it row by row: each field keeps its text as written, for exact
// decimal arithmetic on it.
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

  // How a reader takes the file (RowReader::Layout): the field count (0:
  // the first row's) and the lines at the top to skip unread.
  using Layout = RowReader::Layout;

  // Reads and checks the whole file. columns 0: the first row sets the count.
  // Throws InputError "FILE:LINE:COLUMN: what" (or "FILE: what" for a file
  // that cannot be opened or read).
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
  // Every row of the reader.
  static NumericTable Collect(RowReader& reader);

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

#ifndef FNV_NUMERICTABLE_H
#define FNV_NUMERICTABLE_H

#include <cstddef>
#include <string>
#include <vector>

class RowReader;

// A text file of rows of numbers, read whole (RowReader reads it row by row): fields separated by commas (when the line
// holds a comma; blanks around a field are ignored) or else by blanks and
// tabs; '#' starts a comment to the end of the line; blank lines are skipped.
// Before the first row there may be one header line of column names (a line
// whose first field is not a number), separated like the rows. Every row has
// the same number of fields (that of the first row, or the count the reader
// asks for), every field is a finite decimal number (a leading '+' allowed)
// within the range of double precision. A UTF-8 byte-order mark at the start
// of the text is skipped (columns of the first line count after it). Each
// field keeps its text as written, for exact decimal arithmetic on it.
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

  // Reads and checks the whole file. columns 0: the first row sets the count.
  // Throws InputError "FILE:LINE:COLUMN: what" (or "FILE: what" for a file
  // that cannot be opened or read).
  static NumericTable Read(const std::string& path, std::size_t columns = 0);
  // The same on text already in memory; path is used for the messages.
  static NumericTable Parse(const std::string& path, const std::string& text,
                            std::size_t columns = 0);

  const std::string& Path() const { return path; }
  // The header's names; empty without a header line.
  const std::vector<std::string>& Header() const { return header; }
  std::size_t HeaderLine() const { return headerLine; }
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
  std::size_t columns = 0;
  std::vector<Row> rows;
};

#endif

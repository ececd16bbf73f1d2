#ifndef FNV_ROWREADER_H
#define FNV_ROWREADER_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DecimalDifference.h"
#include "TextFile.h"

// The rows of a text of numbers, one at a time (NumericTable reads its
// tables through this reader). Fields are separated by commas (when the line
// holds a comma outside quotes; blanks around a field are ignored) or else
// by blanks and tabs; a field may stand in CSV double quotes ("0.02", a ""
// in them for one quote), which are no part of its text; '#' outside quotes
// starts a comment to the end of the line; blank lines are skipped, and a
// carriage return before the line end is a blank (CRLF). Before the first
// row there may be one header line of column names (a line whose first field
// is not a number) and after it one line of their units (as many fields,
// each in parentheses or brackets, "(s)", "[mm]", or empty), separated like
// the rows; a header line that is not valid UTF-8 is read as Latin-1 (ISO
// 8859-1) and kept in UTF-8. A reader may declare a count of lines at the
// top to skip unread (a title, the machine's settings) before these. Every
// row has the same number of fields (that of the first row, or the count the
// reader asks for), every field is a finite decimal number (a leading '+'
// allowed) within the range of double precision. A UTF-8 byte-order mark at
// the start of the text is skipped (columns of the first line count after
// it). A file is
// read in blocks, so memory holds one block and the longest line, however
// many rows the file has. Each row's fields are checked as it is read; the
// header's count against the rows' when the end is reached.
class RowReader {
public:
  struct Field {
    double value;
    std::string_view text;  // as written; valid until the next call of Next
    std::size_t column;     // from 1, in bytes
    // Its decimal digits (DecimalDifference::DigitsOf of text) when the
    // reader formed them on the way; else digitsKnown is false.
    DecimalDifference::Digits digits = {};
    bool digitsKnown = false;
    // text is the shortest text of value as std::to_chars writes it (at
    // most kShortestText bytes), found on the way: a writer may copy it.
    bool shortest = false;
  };
  static constexpr std::size_t kShortestText = 24;

  // How the text is taken: columns 0: the first row sets the count; skip:
  // the lines at the top read as nothing at all.
  struct Layout {
    std::size_t columns = 0;
    std::size_t skip = 0;
  };

  // The file at path, read in blocks. columns 0: the first row sets the
  // count. Throws InputError "FILE: what" for a file that cannot be opened.
  explicit RowReader(const std::string& path, std::size_t columns = 0);
  RowReader(const std::string& path, const Layout& layout);
  // Text in memory, which must outlive the reader; path names it in messages.
  RowReader(const std::string& path, std::string_view text, std::size_t columns = 0);
  RowReader(const std::string& path, std::string_view text, const Layout& layout);

  // Reads the next row: false at the end of the text. Throws InputError
  // "FILE:LINE:COLUMN: what" for a defect met on the way (a field that is
  // not a finite number, a wrong field count, an empty column name, and at
  // the end a header whose count is not the rows'), "FILE: what" for a file
  // that cannot be read.
  bool Next();
  std::size_t Line() const { return line; }  // of the row last read, from 1
  const std::vector<Field>& Fields() const { return fields; }

  const std::string& Path() const { return path; }
  const std::vector<std::string>& Header() const { return header; }
  std::size_t HeaderLine() const { return headerLine; }
  // The units line's units, brackets removed; empty without one.
  const std::vector<std::string>& Units() const { return units; }
  std::size_t UnitsLine() const { return unitsLine; }
  bool Latin1() const { return latin1; }  // a header line was read as Latin-1
  std::size_t Columns() const { return columns; }

  // An InputError at a field of the row last read, or at its first column.
  [[noreturn]] void Fail(std::size_t field, const std::string& what) const;
  [[noreturn]] void Fail(const std::string& what) const;

  // The lines of a file that hold a row or a header line: anything but
  // blanks outside a comment, after the `skip` lines at the top. So the rows
  // of a file that reads without a defect are these less the header lines
  // (names, units), counted before the rows are read.
  static std::size_t ContentLines(const std::string& path, std::size_t skip = 0);

  // Parses one complete field as a double: a decimal number as from_chars
  // reads it (correctly rounded), with an optional leading '+'. False for
  // anything else, including a number beyond the double range.
  static bool ParseNumber(std::string_view text, double& value);

private:
  struct Piece {
    std::string_view text;     // its quotes removed
    std::string_view written;  // as written, for messages
    std::size_t column;
  };
  Piece MakePiece(std::string_view content, std::size_t first, std::size_t last) const;
  // Takes a line before the first row as the header or the units line.
  void TakeHeader();
  // The next line of the text, without its '\n'; false at the end.
  bool NextLine(std::string_view& text);
  void Split(std::string_view text);
  // A row of plain decimals (no quotes, comments or empty fields, up to 19
  // significant digits a number) of the reader's field count, split and
  // read in one pass into fields; false, with nothing decided, for any
  // other line, which the general path then reads or rejects. The bytes
  // after the line up to limit may be read (never taken as its own); where
  // the line ends before limit, its '\n' follows it.
  bool ReadPlainRow(std::string_view content, const char* limit);

  std::string path;
  std::unique_ptr<TextFile::Blocks> file;  // none: the text is in memory
  std::string buffer;                      // holds a file's unread part
  std::string_view text;                   // the unread text
  bool atEnd = false;                      // the file is read to its end
  bool started = false;                    // the byte-order mark is behind
  std::size_t line = 0;
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<std::string> header;
  std::size_t headerLine = 0;
  std::vector<std::string> units;
  std::size_t unitsLine = 0;
  bool latin1 = false;
  std::size_t skip = 0;
  std::vector<Piece> pieces;
  std::vector<Field> fields;
  char lastSeparator = 0;  // of the plain row read last, when one byte stood alone
};

#endif

#ifndef FNV_ROWREADER_H
#define FNV_ROWREADER_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TextFile.h"

// The rows of a text of numbers, one at a time: the format of NumericTable
// (which reads its tables through this reader) and its messages. A file is
// read in blocks, so memory holds one block and the longest line, however
// many rows the file has. Each row's fields are checked as it is read; the
// header's count against the rows' when the end is reached.
class RowReader {
public:
  struct Field {
    double value;
    std::string_view text;  // as written; valid until the next call of Next
    std::size_t column;     // from 1, in bytes
  };

  // The file at path, read in blocks. columns 0: the first row sets the
  // count. Throws InputError "FILE: what" for a file that cannot be opened.
  explicit RowReader(const std::string& path, std::size_t columns = 0);
  // Text in memory, which must outlive the reader; path names it in messages.
  RowReader(const std::string& path, std::string_view text, std::size_t columns = 0);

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
  std::size_t Columns() const { return columns; }

  // An InputError at a field of the row last read, or at its first column.
  [[noreturn]] void Fail(std::size_t field, const std::string& what) const;
  [[noreturn]] void Fail(const std::string& what) const;

  // The lines of a file that hold a row or the header: anything but blanks
  // outside a comment. So the rows of a file that reads without a defect are
  // these less the header line, counted before the rows are read.
  static std::size_t ContentLines(const std::string& path);

  // Parses one complete field as a double: a decimal number as from_chars
  // reads it (correctly rounded), with an optional leading '+'. False for
  // anything else, including a number beyond the double range.
  static bool ParseNumber(std::string_view text, double& value);

private:
  struct Piece {
    std::string_view text;
    std::size_t column;
  };
  // The next line of the text, without its '\n'; false at the end.
  bool NextLine(std::string_view& text);
  void Split(std::string_view text);

  std::string path;
  std::unique_ptr<TextFile::Blocks> file;  // none: the text is in memory
  std::string buffer;                      // a file's unread part
  std::string_view text;                   // the unread text
  bool atEnd = false;                      // the file is read to its end
  bool started = false;                    // the byte-order mark is behind
  std::size_t line = 0;
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<std::string> header;
  std::size_t headerLine = 0;
  std::vector<Piece> pieces;
  std::vector<Field> fields;
};

#endif

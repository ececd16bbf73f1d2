/*
 * Drains a RowReader into a table that owns its text, so the rows outlive the reader and its
 * buffer. The reader does the parsing and throws on a bad line, so no partly read table is
 * returned. Each row keeps its line and each field its column, from which Fail later builds the
 * place of an error.
 */
#include "NumericTable.h"

#include <stdexcept>

#include "DecimalDifference.h"
#include "InputError.h"
#include "RowReader.h"

bool NumericTable::ParseNumber(const std::string& text, double& value) {
  return RowReader::ParseNumber(text, value);
}

NumericTable NumericTable::Read(const std::string& path, std::size_t columns) {
  RowReader reader(path, columns);
  return Collect(reader);
}

NumericTable NumericTable::Parse(const std::string& path, const std::string& text,
                                 std::size_t columns) {
  RowReader reader(path, text, columns);
  return Collect(reader);
}

NumericTable NumericTable::Read(const std::string& path, const Layout& layout) {
  RowReader reader(path, layout);
  return Collect(reader);
}

NumericTable NumericTable::Parse(const std::string& path, const std::string& text, const Layout& layout) {
  RowReader reader(path, text, layout);
  return Collect(reader);
}

NumericTable NumericTable::Collect(RowReader& reader) {
  NumericTable table;
  table.path = reader.Path();
  while (reader.Next()) {
    Row row{reader.Line(), {}};
    row.fields.reserve(reader.Fields().size());
    // A reader's field text is a view that the next block read may invalidate, hence the copy.
    for (const RowReader::Field& field : reader.Fields())
      row.fields.push_back({field.value, std::string(field.text), field.column});
    table.rows.push_back(std::move(row));
  }
  // Taken after the last row, since Next() sets these while it reads.
  table.columns = reader.Columns();
  table.header = reader.Header();
  table.headerLine = reader.HeaderLine();
  table.units = reader.Units();
  table.unitsLine = reader.UnitsLine();
  table.latin1 = reader.Latin1();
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
        // The written texts are compared, not the doubles, so a value changed by SetValue has no
        // effect here. Texts 0, 1.0, 1.00, 1 keep the first two rows and return {2, 3}. The
        // comparison is with the last kept row because earlier kept ones are already moved out of
        // rows.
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
    // Of duplicate names the first wins.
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

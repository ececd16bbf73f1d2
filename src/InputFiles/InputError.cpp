/*
 * Builds each message in layers: AtKey puts the quoted key before the text and hands it to InFile
 * or AtPlace, which prefix the escaped file name and any position, and the constructor they end in
 * escapes the whole.
 */
#include "InputError.h"

#include "VisibleText.h"

// Whatever a caller put into the message, no control character of the input
// reaches the terminal.
InputError::InputError(const std::string& message) : std::runtime_error(VisibleText::Message(message)) {}

InputError InputError::InFile(const std::string& file, const std::string& what) {
  return InputError(VisibleText::Path(file) + ": " + what);
}

InputError InputError::AtPlace(const std::string& file, std::size_t line, std::size_t column,
                               const std::string& what) {
  return InputError(VisibleText::Path(file) + ":" + std::to_string(line) + ":" + std::to_string(column) +
                    ": " + what);
}

InputError InputError::AtKey(const std::string& file, const std::string& key, std::size_t line,
                             std::size_t column, const std::string& what) {
  const std::string keyText = "key " + VisibleText::Quoted(key) + ": " + what;
  // Lines count from 1, so 0 is free to mean no place; the column is then ignored.
  if (line == 0) return InFile(file, keyText);
  return AtPlace(file, line, column, keyText);
}

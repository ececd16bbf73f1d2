#ifndef FNV_VISIBLETEXT_H
#define FNV_VISIBLETEXT_H

#include <cstddef>
#include <string>

// Text from a user's input as fnv's messages and the '#' lines of its result
// files show it, on one line whatever it holds: a backslash as \\, carriage
// return, line feed and tab as \r, \n and \t, every other control character
// (C0, DEL and the C1 range U+0080 to U+009F) and every byte that is not part
// of valid UTF-8 as \xNN, byte by byte; the rest as it is. So an escape
// sequence in a field cannot act on the terminal, a NUL cannot cut a message
// short, and a name in a comment of a TOML file keeps the file readable.
class VisibleText {
public:
  // Longer fields, keys and strings are shortened in messages.
  static constexpr std::size_t kLongest = 64;
  // How much of a shortened one is kept.
  static constexpr std::size_t kKept = 40;
  // A path the system can open is shorter (PATH_MAX).
  static constexpr std::size_t kLongestPath = 4096;

  static std::string Of(const std::string& text);
  // A field, key or string in a message: Of(text), or for text longer than
  // kLongest bytes its first kKept bytes (not cutting a UTF-8 character),
  // "..." and the length: "0.00000000000000000000000000000000000000... (1000006 bytes)".
  static std::string Excerpt(const std::string& text);
  // The same between quotes: 'abc' or 'abc...' (1000006 bytes).
  static std::string Quoted(const std::string& text, char quote = '\'');
  // A file name: Of(path); one longer than kLongestPath, which names no file
  // anyway, shortened as Excerpt shortens a field.
  static std::string Path(const std::string& path);
  // A whole message: control characters and invalid UTF-8 escaped as Of does,
  // a backslash kept as it is (the quoted parts are escaped already), so a
  // message passed twice is unchanged; one longer than longest bytes is cut
  // to its first longest bytes, "..." and the length.
  static std::string Message(const std::string& message, std::size_t longest = std::string::npos);
};

#endif

#include "VisibleText.h"

namespace {

// Length of the valid UTF-8 sequence at text[i] (1 for ASCII), or 0.
std::size_t SequenceLength(const std::string& text, std::size_t i) {
  const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) length = 2;
  else if (lead == 0xe0) length = 3, low = 0xa0;  // no overlong form
  else if (lead >= 0xe1 && lead <= 0xef) length = 3, high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
  else if (lead == 0xf0) length = 4, low = 0x90;
  else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
  else if (lead == 0xf4) length = 4, high = 0x8f;  // up to U+10FFFF
  else return 0;
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  return length;
}

std::string Escaped(const std::string& text, bool backslash) {
  static const char digits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = SequenceLength(text, i);
    // U+0080 to U+009F, the C1 controls, are 0xc2 0x80 to 0xc2 0x9f.
    const bool control = c < 0x20 || c == 0x7f || (c == 0xc2 && length == 2 &&
                                                   static_cast<unsigned char>(text[i + 1]) < 0xa0);
    if (length > 0 && !control) {
      if (c == '\\' && backslash) shown += '\\';
      shown.append(text, i, length);
      i += length;
      continue;
    }
    if (length == 0) length = 1;  // a byte of no valid sequence: that byte alone
    for (std::size_t k = i; k < i + length; ++k) {
      const unsigned char b = static_cast<unsigned char>(text[k]);
      if (b == '\r') shown += "\\r";
      else if (b == '\n') shown += "\\n";
      else if (b == '\t') shown += "\\t";
      else shown += {'\\', 'x', digits[b >> 4], digits[b & 0xf]};
    }
    i += length;
  }
  return shown;
}

// The first `keep` bytes of a text longer than `longest`, less the start of
// a UTF-8 character that would be cut (at most three bytes of it), then "..."
// and the length.
std::string Shortened(const std::string& text, std::size_t longest, std::size_t keep, bool backslash) {
  if (text.size() <= longest) return Escaped(text, backslash);
  for (int back = 0; back < 3 && (static_cast<unsigned char>(text[keep]) & 0xc0) == 0x80; ++back) --keep;
  return Escaped(text.substr(0, keep), backslash) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

std::string VisibleText::Of(const std::string& text) { return Escaped(text, true); }

std::string VisibleText::Excerpt(const std::string& text) { return Shortened(text, kLongest, kKept, true); }

std::string VisibleText::Quoted(const std::string& text, char quote) {
  const std::string excerpt = Excerpt(text);
  if (text.size() <= kLongest) return quote + excerpt + quote;
  // The quote closes before the length: 'abc...' (N bytes).
  const std::size_t note = excerpt.rfind(" (");
  return quote + excerpt.substr(0, note) + quote + excerpt.substr(note);
}

std::string VisibleText::Path(const std::string& path) { return Shortened(path, kLongestPath, kKept, true); }

std::string VisibleText::Message(const std::string& message, std::size_t longest) {
  return Shortened(message, longest, longest, false);
}

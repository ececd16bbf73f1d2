#include "RowReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "DecimalDifference.h"
#include "DecimalText.h"
#include "DigitWords.h"
#include "InputError.h"
#include "VisibleText.h"

// A field's bytes are classified sixteen at a time in SSE2 vectors where
// there are some, eight at a time in words elsewhere (FNV_ROWS_WORDS builds
// the words on x86 too).
#if defined(__SSE2__) && !defined(FNV_ROWS_WORDS)
#define FNV_ROWS_VECTOR 1
#include <emmintrin.h>
#endif

namespace {

// A file is read this many bytes at a time.
constexpr std::size_t kBlock = 1 << 16;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether c ends a number of a plain row that a line end follows: a blank,
// a comma or the '\n' after the line, in one test of a mask of them.
inline bool EndsNumber(char c) {
  constexpr std::uint64_t kEnds = std::uint64_t(1) << ' ' | std::uint64_t(1) << '\t' | std::uint64_t(1) << '\r' |
                                  std::uint64_t(1) << ',' | std::uint64_t(1) << '\n';
  const auto byte = static_cast<unsigned char>(c);
  return byte < 64 && (kEnds >> byte & 1) != 0;
}

enum class Reading { Number, OutOfRange, NotANumber };

// The powers of ten that are exact doubles.
const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal of up to 2^53 in its digits without an exponent
// ("-12.375"), as from_chars reads it: the digits as an exact integer divided
// by an exact power of ten, one correctly rounded operation. False for any
// other text, which from_chars reads.
bool ReadShortDecimal(std::string_view text, double& value) {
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
  // Short fields (times, stretches of a few decimals) mostly have few digits;
  // from 16 characters on, DecimalText reads all those ReadShortDecimal
  // reads, to the same value, and more.
  if (text.size() < 16 && ReadShortDecimal(text, value)) return Reading::Number;
  if (DecimalText::Read(text, value)) return Reading::Number;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+' || (first != text.data() && *first == '-')) return Reading::NotANumber;
  const std::from_chars_result result = std::from_chars(first, last, value);
  if (result.ptr != last) return Reading::NotANumber;
  if (result.ec == std::errc::result_out_of_range) return Reading::OutOfRange;
  return result.ec == std::errc() ? Reading::Number : Reading::NotANumber;
}

constexpr const std::uint64_t* kPowersOfTen = DigitWords::kPowersOfTen;

// The decimal digits from p on, appended to digits (which wraps beyond 19
// of them; the caller counts them), and their count; p moves past them. The
// line ends at end; the bytes from there up to limit may be read but are
// never taken. Eight bytes are looked at in one word wherever that many can
// be read, the rest one at a time.
inline __attribute__((always_inline)) int ReadDigitRun(const char*& p, const char* end, const char* limit,
                                                       std::uint64_t& digits) {
  int length = 0;
  while (limit - p >= 8) {
    const DigitWords::Word word = DigitWords::Load(p);
    int count = DigitWords::Leading(word);
    if (count > end - p) count = static_cast<int>(end - p);
    if (count == 8) {
      digits = digits * 100000000u + DigitWords::Value(word - DigitWords::kZeros);
      p += 8;
      length += 8;
      continue;
    }
    if (count > 0) digits = digits * kPowersOfTen[count] + DigitWords::First(word, count);
    p += count;
    return length + count;
  }
  for (; p < end && *p >= '0' && *p <= '9'; ++length) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
  return length;
}

// The bytes of a number's window that are digits, sixteen at a time: bit i
// for p[i], of the 16 bytes (which must be readable) from p. A window is
// two of them, the second looked at only where a run of digits reaches it.
constexpr int kWindow = 32;
constexpr int kHalf = 16;
inline unsigned DigitBits(const char* p) {
#if FNV_ROWS_VECTOR
  // A byte less '0' is at most 9, as an unsigned byte, for a digit alone.
  const __m128i bytes = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(9)), bytes)));
#else
  return DigitWords::Gathered(DigitWords::DigitMarks(DigitWords::Load(p))) |
         DigitWords::Gathered(DigitWords::DigitMarks(DigitWords::Load(p + 8))) << 8;
#endif
}

// The masks of the lowest 0..8 bytes of a word.
constexpr DigitWords::Word kLowBytes[] = {0,          0xFF,           0xFFFF,           0xFFFFFF,          0xFFFFFFFF,
                                          0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF};

// A plain number's digits as an integer (digits), its count of integer
// digits and its decimals after a point (none without one).
struct Mantissa {
  std::uint64_t digits;
  int count;  // 0: not read
  int decimals;
};

// A plain number without its sign at q: count integer digits (1..8), then
// optionally a point and decimals, all inside the window and up to 24
// digits in all, read from the window's marks of digits, and their value,
// exact. Where the line ends inside the window, the byte at its end must be
// neither a digit nor a point (its '\n'), so that no run goes beyond it.
// Count 0 for anything else, which the byte-wise reading decides.
inline __attribute__((always_inline)) Mantissa ReadMantissa(const char* q) {
  // The bits above those looked at clear: a run ends inside them or at
  // their end.
  std::uint64_t marks = DigitBits(q);
  const int count = __builtin_ctzll(~marks);
  if (static_cast<unsigned>(count - 1) >= 8) return {0, 0, 0};
  int decimals = 0;
  if (q[count] == '.') {
    decimals = __builtin_ctzll(~(marks >> (count + 1)));
    if (decimals == 0) return {0, 0, 0};
    // Within the first sixteen, the fraction has fewer than 16 digits.
    if (count + 1 + decimals == kHalf) {
      marks |= static_cast<std::uint64_t>(DigitBits(q + kHalf)) << kHalf;
      decimals = __builtin_ctzll(~(marks >> (count + 1)));
      if (count + 1 + decimals >= kWindow || count + decimals > 24) return {0, 0, 0};
    }
  }
  // The digits without the point, first one in the lowest byte: those before
  // it from q, those after it from q + 1 (shifted down by the point).
  const int total = count + decimals;
  const DigitWords::Word before = kLowBytes[count];
  const DigitWords::Word first = (DigitWords::Load(q) & before) | (DigitWords::Load(q + 1) & ~before);
  if (total <= 8) return {DigitWords::First(first, total), count, decimals};
  // Beyond eight the point lies behind: the ninth digit is at q + 9.
  std::uint64_t digits = DigitWords::Value(first - DigitWords::kZeros);
  const int rest = total - 8;
  if (rest <= 8)
    return {digits * kPowersOfTen[rest] + DigitWords::First(DigitWords::Load(q + 9), rest), count, decimals};
  digits = digits * kPowersOfTen[8] + DigitWords::Value(DigitWords::Load(q + 9) - DigitWords::kZeros);
  return {digits * kPowersOfTen[rest - 8] + DigitWords::First(DigitWords::Load(q + 17), rest - 8), count, decimals};
}

// Whether a plain decimal without a sign of its own besides '-' (count
// integer digits at number, then decimals after a point; digits their
// value, exact) is the shortest text of its value as std::to_chars writes
// it. Distinct decimals of up to 15 significant digits read as distinct
// doubles, so such a text's digits are the only shortest ones of its value,
// and then it is to_chars' text when it is written as that writes it: no
// leading zeros, no trailing zeros after the point, and in the fixed
// notation only where the scientific one is not shorter (100000 is
// "1e+05", 0.00001 "1e-05"; a tie is fixed).
bool ShortestText(const char* number, int count, int decimals, std::uint64_t digits) {
  if (digits == 0) return count == 1 && decimals == 0;  // "0", "-0"
  if (count > 1 && number[0] == '0') return false;
  if (decimals > 0 && number[count + decimals] == '0') return false;
  // Significant digits and the exponent of the first; an integer's
  // trailing zeros are not written in the scientific notation.
  int significant = 0, exponent = 0, written = 0;
  if (number[0] != '0') {
    significant = count + decimals;
    exponent = count - 1;
    written = significant;
    if (decimals == 0)
      for (std::uint64_t x = digits; x % 10 == 0; x /= 10) --written;
  } else {
    int zeros = 0;
    while (number[2 + zeros] == '0') ++zeros;
    significant = decimals - zeros;
    exponent = -(zeros + 1);
    written = significant;
  }
  if (significant > 15) return false;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  const int fixed = count + (decimals > 0 ? decimals + 1 : 0);
  const int scientific = written + (written > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
  return fixed <= scientific;
}

// The exponent of up to four digits after an 'e' or 'E' at p (its sign
// optional), as DecimalDifference::DigitsOf takes it, and the byte after
// it; null there where no digit follows or the field goes on after it.
struct Exponent {
  const char* next;
  int exponent;
};
__attribute__((noinline, cold)) Exponent ReadExponent(const char* p, const char* end) {
  ++p;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  int length = 0, exponent = 0;
  for (; p < end && *p >= '0' && *p <= '9' && length < 4; ++length) exponent = exponent * 10 + (*p++ - '0');
  if (length == 0 || (p < end && !IsBlank(*p) && *p != ',')) return {nullptr, 0};
  return {p, negative ? -exponent : exponent};
}

// Where a field ends after its number's digits at p, and its exponent: at
// p itself where the number ends there (a blank, a comma or the line's end),
// else after an exponent; null where the field goes on in anything else.
inline Exponent EndOfNumber(const char* p, const char* end, bool hasExponent) {
  if (!hasExponent) return {p, 0};
  if (*p != 'e' && *p != 'E') return {nullptr, 0};
  return ReadExponent(p, end);
}

// The significant digits of a plain number (number its first digit, p just
// after its digits), leading zeros counted only where the digits could be
// too many (more than 19, which the one-pass reading leaves to the general
// one).
int Significant(const char* number, const char* p, int count, int decimals) {
  int significant = count + decimals;
  for (const char* z = number; significant > 19 && z < p && (*z == '0' || *z == '.'); ++z) significant -= *z == '0';
  return significant;
}

// A plain decimal's value from its digits: up to 2^53 in its digits one
// exact division, the correctly rounded value, as ReadShortDecimal forms it;
// others as DecimalText reads them. False for those it leaves to from_chars.
inline __attribute__((always_inline)) bool ValueOfDigits(std::uint64_t digits, int decimals, int exponent,
                                                         bool hasExponent, bool negative, double& value) {
  if (!hasExponent && digits <= (std::uint64_t(1) << 53) && decimals <= 22) {
    const double magnitude = static_cast<double>(static_cast<std::int64_t>(digits)) / kPowers[decimals];
    value = negative ? -magnitude : magnitude;
    return true;
  }
  double magnitude = 0.0;
  if (!DecimalText::OfDigits(digits, exponent - decimals, magnitude)) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

// The digits as DecimalDifference::DigitsOf finds them (up to 18 significant
// digits and the exponent of the last), and whether the text (from first,
// its number's digits from number) is its value's shortest.
inline __attribute__((always_inline)) void SetDigits(RowReader::Field& field, const char* first, const char* number,
                                                     int count, int decimals, int significant, int exponent,
                                                     bool hasExponent, bool negative, std::uint64_t digits) {
  field.digits.small = digits < 1000000000000000000u;
  field.digits.digits = negative ? -static_cast<std::int64_t>(digits) : static_cast<std::int64_t>(digits);
  field.digits.exponent = exponent - decimals;
  field.digitsKnown = true;
  // Decimals after a first digit that is not 0 (1.25, -31.5) are the
  // shortest text when they end in a digit that is not 0 and are 15 at most
  // (the fixed notation is then never longer than the scientific); other
  // texts as ShortestText finds, none of more than 15 significant digits
  // (digits, exact, from 10^15 on).
  if (hasExponent || *first == '+') field.shortest = false;
  else if (decimals > 0 && *number != '0') field.shortest = significant <= 15 && number[significant] != '0';
  else
    field.shortest = digits < 1000000000000000u && field.text.size() <= RowReader::kShortestText &&
                     ShortestText(number, count, decimals, digits);
}

// A field of a plain row that is no lone digit, from first (begin the line's
// start, end its end) into field, in the window of its digits, which may be
// read whole: the line ends before limit in its '\n' (so no run of digits
// goes beyond it) and at least kWindow bytes from the field's first digit
// can be read. The byte after the field, or null where the window does not
// decide it (a '+', no digit or more than eight before a point, too many
// digits, a value DecimalText leaves to from_chars), which ReadField then
// decides.
inline __attribute__((always_inline)) const char* ReadWindowField(const char* first, const char* begin,
                                                                  const char* end, RowReader::Field& field) {
  const bool negative = *first == '-';
  const char* const number = first + negative;
  const Mantissa mantissa = ReadMantissa(number);
  const int count = mantissa.count, decimals = mantissa.decimals;
  const std::uint64_t digits = mantissa.digits;
  if (count == 0) return nullptr;
  const char* p = number + count + (decimals > 0 ? 1 + decimals : 0);
  const int significant = Significant(number, p, count, decimals);
  if (significant > 19) return nullptr;
  const bool hasExponent = !EndsNumber(*p);
  const Exponent read = EndOfNumber(p, end, hasExponent);
  if (read.next == nullptr) return nullptr;
  p = read.next;
  const int exponent = read.exponent;
  if (!ValueOfDigits(digits, decimals, exponent, hasExponent, negative, field.value)) return nullptr;
  field.text = std::string_view(first, static_cast<std::size_t>(p - first));
  field.column = static_cast<std::size_t>(first - begin) + 1;
  SetDigits(field, number, number, count, decimals, significant, exponent, hasExponent, negative, digits);
  return p;
}

// The same byte by byte: the byte after the field, or null where the line
// is no plain row (which the general path then reads or rejects).
__attribute__((noinline, cold)) const char* ReadField(const char* first, const char* begin, const char* end,
                                                      const char* limit, RowReader::Field& field) {
  const char* p = first;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // The digits as an integer, exact up to 19 significant ones (leading
  // zeros add nothing; beyond 19 the line takes the general path). The
  // integer part mostly has a digit or two, the fraction many.
  std::uint64_t digits = 0;
  const char* const number = p;
  int count = 0, decimals = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++count) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
  if (count == 0) return nullptr;
  if (p < end && *p == '.') {
    ++p;
    decimals = ReadDigitRun(p, end, limit, digits);
    if (decimals == 0) return nullptr;
  }
  const int significant = Significant(number, p, count, decimals);
  if (significant > 19) return nullptr;
  // The number ends at the line's end, a blank or a comma, or goes on in an
  // exponent.
  const bool hasExponent = p < end && !IsBlank(*p) && *p != ',';
  const Exponent read = EndOfNumber(p, end, hasExponent);
  if (read.next == nullptr) return nullptr;
  p = read.next;
  const int exponent = read.exponent;
  field.text = std::string_view(first, static_cast<std::size_t>(p - first));
  field.column = static_cast<std::size_t>(first - begin) + 1;
  // Others than DecimalText reads as ReadNumber reads them.
  if (!ValueOfDigits(digits, decimals, exponent, hasExponent, negative, field.value) &&
      (ReadNumber(field.text, field.value) != Reading::Number || !std::isfinite(field.value)))
    return nullptr;
  SetDigits(field, first, number, count, decimals, significant, exponent, hasExponent, negative, digits);
  return p;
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

// Where the line's content ends: at a '#' outside double quotes, else its end.
std::size_t ContentEnd(std::string_view line) {
  // Most lines hold no quote: the first '#' then.
  if (line.find('"') == std::string_view::npos) return std::min(line.find('#'), line.size());
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == '#' && !quoted) return i;
  }
  return line.size();
}

// Whether text is valid UTF-8 (no overlong forms or surrogates checked:
// enough to tell a Latin-1 line, whose letters above 127 stand alone).
bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    i += length;
  }
  return true;
}

// Latin-1 bytes in UTF-8: each byte is the code point of its value.
std::string FromLatin1(std::string_view text) {
  std::string utf8;
  for (char b : text) {
    const unsigned char c = static_cast<unsigned char>(b);
    if (c < 0x80) {
      utf8 += b;
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

// A name as a header writes it in quotes: "" is one quote.
std::string Unescaped(std::string_view text) {
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    name += text[i];
    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
  }
  return name;
}

// A unit as a units line writes it, in parentheses or brackets: "(s)" and
// "[s]" are "s"; an empty field is no unit.
bool Bracketed(std::string_view text) {
  return text.size() >= 2 && ((text.front() == '(' && text.back() == ')') || (text.front() == '[' && text.back() == ']'));
}

// What a reader takes before the first row, and how to declare the rest:
// the end of the message for a line that is neither.
const char* const kHeaderRule =
    ": before the first row a data file may hold blank lines, '#' comments, one line of column names and one "
    "line of their units, each in parentheses or brackets ((s), [mm]); to skip other lines at the top, declare "
    "their count (header_lines = N in the fit file's [[experiment]], --header-lines N for fnv drive)";

// A UTF-8 byte-order mark, which some editors write first.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

RowReader::RowReader(const std::string& path, std::size_t columns)
    : path(path), file(std::make_unique<TextFile::Blocks>(path)), columns(columns) {}

RowReader::RowReader(const std::string& path, std::string_view text, std::size_t columns)
    : path(path), text(text), atEnd(true), columns(columns) {}

RowReader::RowReader(const std::string& path, const Layout& layout) : RowReader(path, layout.columns) {
  skip = layout.skip;
}

RowReader::RowReader(const std::string& path, std::string_view text, const Layout& layout)
    : RowReader(path, text, layout.columns) {
  skip = layout.skip;
}

bool RowReader::ParseNumber(std::string_view text, double& value) {
  return ReadNumber(text, value) == Reading::Number;
}

bool RowReader::NextLine(std::string_view& next) {
  std::size_t newline = text.find('\n');
  // A file's next block, until the line is whole: the part read is moved to
  // the front, so the buffer holds a block and the longest line.
  while (newline == std::string_view::npos && !atEnd) {
    const std::size_t scanned = text.size();
    std::size_t read = 0;
    text = file->Refill(buffer, text, kBlock, read);
    atEnd = read == 0;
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

// The field of line[first, last), blanks around it removed; a field in
// double quotes loses them (its text then keeps a "" for one quote, which no
// number holds). An unterminated quote is an error at its column.
RowReader::Piece RowReader::MakePiece(std::string_view content, std::size_t first, std::size_t last) const {
  while (first < last && IsBlank(content[first])) ++first;
  while (last > first && IsBlank(content[last - 1])) --last;
  Piece piece{content.substr(first, last - first), content.substr(first, last - first), first + 1};
  if (piece.written.empty() || piece.written[0] != '"') return piece;
  if (piece.written.size() < 2 || piece.written.back() != '"')
    throw InputError::AtPlace(path, line, first + 1,
                              VisibleText::Quoted(std::string(piece.written)) +
                                  " opens a quote that the field does not close");
  std::string_view inner = piece.written.substr(1, piece.written.size() - 2);
  while (!inner.empty() && IsBlank(inner.front())) inner.remove_prefix(1);
  while (!inner.empty() && IsBlank(inner.back())) inner.remove_suffix(1);
  piece.text = inner;
  return piece;
}

// The fields of one line (comment already cut off). Comma-separated when the
// line holds a comma outside quotes, so an empty field between two commas is
// kept (and rejected by the caller); otherwise runs of blanks outside quotes
// separate.
void RowReader::Split(std::string_view text) {
  pieces.clear();
  // Most lines hold no quote: split at each comma, or at runs of blanks.
  if (text.find('"') == std::string_view::npos) {
    if (text.find(',') != std::string_view::npos) {
      for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        std::size_t first = start, last = end;
        while (first < last && IsBlank(text[first])) ++first;
        while (last > first && IsBlank(text[last - 1])) --last;
        const std::string_view field = text.substr(first, last - first);
        pieces.push_back({field, field, first + 1});
        if (comma == std::string_view::npos) return;
        start = comma + 1;
      }
    }
    for (std::size_t i = 0; i < text.size();) {
      while (i < text.size() && IsBlank(text[i])) ++i;
      if (i == text.size()) break;
      const std::size_t first = i;
      while (i < text.size() && !IsBlank(text[i])) ++i;
      const std::string_view field = text.substr(first, i - first);
      pieces.push_back({field, field, first + 1});
    }
    return;
  }
  bool commas = false, quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    commas = commas || (c == ',' && !quoted);
  }
  if (commas) {
    std::size_t start = 0;
    quoted = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] == '"') quoted = !quoted;
      if (i == text.size() || (text[i] == ',' && !quoted)) {
        pieces.push_back(MakePiece(text, start, i));
        start = i + 1;
      }
    }
    return;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) break;
    const std::size_t first = i;
    quoted = false;
    while (i < text.size() && (quoted || !IsBlank(text[i]))) {
      if (text[i] == '"') quoted = !quoted;
      ++i;
    }
    pieces.push_back(MakePiece(text, first, i));
  }
}

// The names line, then the units line; any other line before the first row
// is an error that says what the reader takes.
void RowReader::TakeHeader() {
  const bool names = headerLine == 0;
  bool isUnits = !names && unitsLine == 0 && pieces.size() == header.size();
  for (const Piece& piece : pieces) isUnits = isUnits && (piece.text.empty() || Bracketed(piece.text));
  if (!names && !isUnits)
    throw InputError::AtPlace(path, line, pieces[0].column,
                              VisibleText::Quoted(std::string(pieces[0].written)) + " is not a finite number" +
                                  kHeaderRule);
  for (const Piece& piece : pieces) {
    if (names && piece.text.empty()) throw InputError::AtPlace(path, line, piece.column, "empty column name");
    // A header line in another encoding than UTF-8: Latin-1, which testing
    // machines write, reads any byte.
    std::string text = Unescaped(piece.text);
    if (!ValidUtf8(text)) {
      text = FromLatin1(text);
      latin1 = true;
    }
    if (names) header.push_back(text);
    else units.push_back(text.empty() ? text : text.substr(1, text.size() - 2));
  }
  (names ? headerLine : unitsLine) = line;
}

bool RowReader::ReadPlainRow(std::string_view content, const char* limit) {
  const char* const begin = content.data();
  const char* const end = begin + content.size();
  const char* p = begin;
  // The separator of the line, set by the first one met: a comma (blanks
  // around it ignored) or runs of blanks. A line that mixes them, or holds
  // anything else between its numbers, takes the general path. A lone
  // separator byte directly before the next field, of the kind the line's
  // first separator set (',' for commas, ' ' or '\t' for blanks, the one
  // met first) or, before that, the lone byte of the row read last (mostly
  // this one's too), is taken at once and sets the kind it is of.
  enum Separator { Unknown, Commas, Blanks } separator = Unknown;
  char single = lastSeparator;
  Separator singleKind = single == ',' ? Commas : Blanks;
  // The window of a number's digits may be read whole (ReadWindowField)
  // where the line ends before limit less its width.
  const bool windows = limit - end >= kWindow;
  // The fields are written in place: after the first row the vector holds
  // the reader's count of them.
  if (fields.size() != columns) fields.resize(columns);
  Field* field = fields.data();
  Field* const last = field + columns;
  while (p < end && IsBlank(*p)) ++p;
  if (p == end) return false;
  while (true) {
    if (field == last) return false;
    const unsigned digit = static_cast<unsigned char>(*p) - '0';
    // With windows the line ends before limit, so p[1] may be read (the
    // line's '\n' at its end).
    if (digit < 10 && (windows ? EndsNumber(p[1]) : p + 1 == end || IsBlank(p[1]) || p[1] == ',')) {
      // A lone digit (most entries of a deformation gradient are 0 or 1):
      // its own value, digits and shortest text.
      field->text = std::string_view(p, 1);
      field->column = static_cast<std::size_t>(p - begin) + 1;
      field->value = digit;
      field->digits = {digit, 0, true};
      field->digitsKnown = true;
      field->shortest = true;
      ++p;
    } else {
      const char* next = windows ? ReadWindowField(p, begin, end, *field) : nullptr;
      if (next == nullptr) next = ReadField(p, begin, end, limit, *field);
      if (next == nullptr) return false;
      p = next;
    }
    ++field;

    // The field ends at the line's end, a blank or a comma.
    if (p == end) break;
    if (*p == single && (windows ? !EndsNumber(p[1]) : p + 1 < end && !IsBlank(p[1]) && p[1] != ',')) {
      separator = singleKind;
      ++p;
      continue;
    }
    const char separatorByte = *p;
    if (*p != ',') {
      while (p < end && IsBlank(*p)) ++p;
      if (p == end) break;
    }
    if (*p == ',') {
      if (separator == Blanks) return false;
      if (separator == Unknown) {
        single = ',';
        singleKind = Commas;
      }
      separator = Commas;
      ++p;
      while (p < end && IsBlank(*p)) ++p;
      if (p == end) return false;  // an empty last field
    } else {
      if (separator == Commas) return false;
      if (separator == Unknown) {
        single = separatorByte;
        singleKind = Blanks;
      }
      separator = Blanks;
    }
  }
  lastSeparator = single;
  return field == last;
}

bool RowReader::Next() {
  std::string_view content;
  while (NextLine(content)) {
    ++line;
    if (line <= skip) continue;
    // After the first row, most lines are plain numbers.
    if (rows > 0 && ReadPlainRow(content, text.data() + text.size())) {
      ++rows;
      return true;
    }
    content = content.substr(0, ContentEnd(content));
    Split(content);
    if (pieces.empty()) continue;

    double value = 0.0;
    // A number out of the double range is a row, and rejected as such.
    if (rows == 0 && ReadNumber(pieces[0].text, value) == Reading::NotANumber) {
      TakeHeader();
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
                                  VisibleText::Quoted(std::string(piece.written)) + " is not a finite number");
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

std::size_t RowReader::ContentLines(const std::string& path, std::size_t skip) {
  TextFile::Blocks file(path);
  std::string buffer;
  std::string_view text;
  std::size_t lines = 0, start = 0, line = 0;
  bool first = true, atEnd = false;
  // Line by line, each whole in the buffer: a line has content when its
  // first character that is not a blank is neither '#' nor its end; the
  // first `skip` lines count for nothing.
  while (true) {
    std::size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos && !atEnd) {
      std::size_t read = 0;
      text = file.Refill(buffer, text.substr(start), kBlock, read);
      start = 0;
      atEnd = read == 0;
      if (first && text.substr(0, 3) == kByteOrderMark) start = 3;
      first = false;
      continue;
    }
    if (start >= text.size()) return lines;
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    std::size_t i = start;
    while (i < end && IsBlank(text[i])) ++i;
    if (++line > skip && i < end && text[i] != '#') ++lines;
    start = end + 1;
  }
}


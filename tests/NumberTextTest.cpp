// The short ways of reading and writing numbers give what the general ones
// give, bit for bit and byte for byte: the shortest text of a value with few
// decimals (NumberFormat) against std::to_chars, a plain decimal's value
// (RowReader) against std::from_chars, and the decimal step of short texts
// (DecimalDifference::OfTexts) against the step formed on the digits as text,
// and a row read in one pass against the general reading.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "DecimalDifference.h"
#include "InputError.h"
#include "NumberFormat.h"
#include "RowReader.h"

namespace {

std::string ToChars(double value) {
  char buffer[64];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string Formatted(double value) {
  std::string text;
  NumberFormat(0).Append(text, value);
  return text;
}

// Values with up to eight decimals and up to 17 digits, both signs, and
// the edges: zeros, integers with trailing zeros (1e+05 against 100000),
// small ones (1e-05 against 0.00001), and random doubles.
std::vector<double> Values() {
  std::vector<double> values = {0.0,    -0.0,  1.0,   -1.0,    0.1,    0.5,     1e-4,   1e-5,   1e-6,  1.5e-6,
                                1e4,    1e5,   1e6,   123456., 1e15,   1.25e14, 9.5,    0.001,  0.0012, 100.5,
                                2.5e-3, 12e5,  120.0, 1200.0,  0x1p50, 0x1p49,  1e-300, 1e300,  5e-324, 3.14159};
  std::mt19937_64 random(27);
  const double powers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  for (int i = 0; i < 200000; ++i) {
    const int k = static_cast<int>(random() % 9);
    const std::uint64_t digits = random() % (std::uint64_t(1) << (random() % 57));
    const double value = static_cast<double>(digits) / powers[k];
    values.push_back(i % 2 ? -value : value);
    std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  return values;
}

TEST(NumberTextTest, ShortestTextIsThatOfToChars) {
  for (double value : Values()) ASSERT_EQ(Formatted(value), ToChars(value)) << ToChars(value);
}

TEST(NumberTextTest, PlainDecimalsReadAsFromCharsReadsThem) {
  std::vector<std::string> texts = {"0", "-0", "+0", "0.0", "-0.000", "1", "+1.5", "007", "9007199254740992",
                                    "9007199254740993", "0.1", "123456789012345678", "1.0000000000000000000001",
                                    "0.30000000000000004", "-12.375"};
  std::mt19937_64 random(7);
  for (double value : Values()) {
    texts.push_back(ToChars(value));
    char fixed[400];
    std::snprintf(fixed, sizeof fixed, "%.*f", static_cast<int>(random() % 12), value);
    if (std::strlen(fixed) < 40) texts.push_back(fixed);
  }
  for (const std::string& text : texts) {
    double expected = 0.0, read = 0.0;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const std::from_chars_result result = std::from_chars(first, text.data() + text.size(), expected);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) continue;
    ASSERT_TRUE(RowReader::ParseNumber(text, read)) << text;
    ASSERT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text << ": " << ToChars(read);
  }
}

TEST(NumberTextTest, StepsOfShortTextsAreThoseOnTheDigits) {
  std::mt19937_64 random(11);
  const std::vector<double> values = Values();
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
    if (std::fabs(values[i]) > 1e30 || std::fabs(values[i + 1]) > 1e30) continue;
    char a[64], b[64];
    std::snprintf(a, sizeof a, "%.*f", static_cast<int>(random() % 10), values[i]);
    std::snprintf(b, sizeof b, random() % 2 ? "%.*e" : "%.*f", static_cast<int>(random() % 10), values[i + 1]);
    const DecimalDifference fast = DecimalDifference::OfTexts(a, b);
    const DecimalDifference general(a, b);
    ASSERT_EQ(fast.Sign(), general.Sign()) << a << " - " << b;
    const double x = fast.Value(), y = general.Value();
    ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << a << " - " << b << ": " << ToChars(x) << " against " << ToChars(y);
    // The step on digits of one exponent: OfTexts' where it is positive.
    double step = 0.0;
    if (DecimalDifference::PositiveOfDigits(DecimalDifference::DigitsOf(a), DecimalDifference::DigitsOf(b), step)) {
      ASSERT_EQ(general.Sign(), 1) << a << " - " << b;
      ASSERT_EQ(std::memcmp(&step, &y, sizeof step), 0) << a << " - " << b;
    }
  }
}

// A text placed so that it ends where the readable memory does: the page
// after it is closed, so a reader that looks beyond the text's end faults.
class GuardedText {
public:
  GuardedText() {
    page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
    memory = static_cast<char*>(map);
    if (mprotect(memory + page, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
  }
  ~GuardedText() { munmap(memory, 2 * page); }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;
  std::string_view Place(const std::string& text) {
    if (text.size() > page) throw std::runtime_error("text longer than a page");
    char* first = memory + page - text.size();
    std::memcpy(first, text.data(), text.size());
    return std::string_view(first, text.size());
  }

private:
  std::size_t page = 0;
  char* memory = nullptr;
};

// The significant digits of a number's text (before an exponent, leading
// zeros not counted): beyond 19 a row is read on the general path.
int Significant(const std::string& text) {
  int digits = 0;
  for (char c : text) {
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') ++digits;
    else if (c == '0' && digits > 0) ++digits;
  }
  return digits;
}

// A row read in one pass (every row after the first) gives the fields the
// general path gives (the first row): values to the bit, texts, columns and
// digits; and a text marked as its value's shortest is to_chars' text. The
// lines of plain numbers (one kind of separator, no comment, up to 19
// significant digits a field) are all read in one pass, the others none.
// Each line is read in one pass twice: followed by a comment line (room for
// the reading's wide steps) and as the last line of the text, which ends
// where the readable memory does, often without a line end, so that the
// reading never looks beyond it.
TEST(NumberTextTest, PlainRowsReadAsTheGeneralPathReadsThem) {
  std::mt19937_64 random(31);
  const std::vector<double> values = Values();
  auto digitRun = [&random](std::size_t length) {
    std::string run;
    for (std::size_t k = 0; k < length; ++k) run += static_cast<char>('0' + random() % 10);
    return run;
  };
  auto number = [&random, &values, &digitRun](std::size_t i) {
    const double value = values[i % values.size()];
    char text[64];
    switch (random() % 12) {
      case 0: std::snprintf(text, sizeof text, "%.17g", value); break;
      case 1: std::snprintf(text, sizeof text, "%.*e", static_cast<int>(random() % 18), value); break;
      case 2: std::snprintf(text, sizeof text, "%.*f", static_cast<int>(random() % 9), std::fmod(value, 1e6)); break;
      case 3: std::snprintf(text, sizeof text, "%s%llu", random() % 2 ? "+" : "-", static_cast<unsigned long long>(random() % 1000000)); break;
      case 4: std::snprintf(text, sizeof text, "0.%0*llu", static_cast<int>(random() % 24), static_cast<unsigned long long>(random() % 100000)); break;
      case 5: std::snprintf(text, sizeof text, "%llu00.50", static_cast<unsigned long long>(random() % 100000)); break;
      case 6: std::snprintf(text, sizeof text, "%llu%llu", static_cast<unsigned long long>(random()), static_cast<unsigned long long>(random())); break;
      case 7: std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(random() % 10)); break;
      case 8:
      case 9: {
        // Digit runs of every length around the borders of words and
        // vectors (8, 16, 32 bytes from the field's start), either sign,
        // leading zeros, now and then an exponent.
        const char* const signs[] = {"", "", "-", "+"};
        std::string mantissa = signs[random() % 4] + digitRun(1 + random() % 12);
        if (random() % 4) mantissa += "." + std::string(random() % 14, '0') + digitRun(1 + random() % 12);
        if (random() % 6 == 0)
          mantissa += (random() % 2 ? "e" : "E") + std::to_string(static_cast<int>(random() % 41) - 20);
        return mantissa;
      }
      case 10: {
        // A byte no number holds, most of them next to the digits in ASCII
        // or, above 127, with a digit's low seven bits: no row.
        const char junk[] = {'/', ':', 'x', ';', '\xb0', '\xb9', '\xba', '\xaf'};
        std::string text = ToChars(std::fmod(value, 1e7));
        text.insert(random() % (text.size() + 1), 1, junk[random() % sizeof junk]);
        return text;
      }
      default: return ToChars(std::fmod(value, 1e7));
    }
    return std::string(text);
  };
  const char* const separators[] = {",", ", ", " ,\t", " ", "\t", "  "};
  auto commas = [](const char* separator) { return std::strchr(separator, ',') != nullptr; };
  GuardedText guarded;
  std::size_t plain = 0, shortest = 0, onePassRows = 0;
  for (std::size_t i = 0; i < 60000; ++i) {
    const std::size_t fields = 1 + random() % 10;
    const char* separator = separators[random() % 6];
    std::string line = random() % 4 ? "" : " ";
    // Now and then one separator of another kind: a line that is no row.
    const std::size_t odd = random() % 8 == 0 ? random() % fields : fields;
    bool expectOnePass = true, kind = false;
    for (std::size_t k = 0; k < fields; ++k) {
      const char* between = k == odd ? separators[random() % 6] : separator;
      if (k == 1) kind = commas(between);
      expectOnePass = expectOnePass && (k == 0 || commas(between) == kind);
      const std::string field = number(i * 10 + k);
      expectOnePass = expectOnePass && Significant(field) <= 19;
      line += (k ? between : "") + field;
    }
    if (random() % 8 == 0) {
      const bool comment = random() % 2;
      line += comment ? " # note" : "\r";
      expectOnePass = expectOnePass && !comment;
    }
    // After a names line, so that a first row that is no row is refused
    // rather than taken for the names.
    const std::string padding = "# " + std::string(40, '-') + "\n";
    const std::string ending = random() % 2 ? "\n" : "";
    const std::string text = "names\n" + line + "\n" + line + "\n" + padding + line + ending;
    RowReader reader("rows.txt", guarded.Place(text));
    std::vector<RowReader::Field> general;
    try {
      ASSERT_TRUE(reader.Next());
      general = reader.Fields();
    } catch (const InputError&) {
      // Not a row (mixed separators, a number beyond the double range, a
      // byte no number holds): after rows of as many fields, the second
      // read in one pass too (its separator kept for the next), it is
      // refused too.
      std::string zeros = "0";
      const char* const between = random() % 2 ? "," : " ";
      for (std::size_t k = 1; k < fields; ++k) zeros += between + std::string("0");
      for (const std::string& after : {line + "\n" + padding, line + ending}) {
        RowReader reader("rows.txt", guarded.Place("names\n" + zeros + "\n" + zeros + "\n" + after));
        ASSERT_TRUE(reader.Next());
        ASSERT_TRUE(reader.Next());
        EXPECT_THROW(reader.Next(), InputError) << line;
      }
      continue;
    }
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(reader.Next()) << line;
      const std::vector<RowReader::Field>& onePass = reader.Fields();
      ASSERT_EQ(onePass.size(), general.size()) << line;
      onePassRows += onePass[0].digitsKnown;
      for (std::size_t k = 0; k < general.size(); ++k) {
        const RowReader::Field& a = onePass[k];
        const RowReader::Field& b = general[k];
        ASSERT_EQ(std::memcmp(&a.value, &b.value, sizeof a.value), 0) << line << ": field " << k;
        ASSERT_EQ(a.text, b.text) << line;
        ASSERT_EQ(a.column, b.column) << line;
        ASSERT_EQ(a.digitsKnown, expectOnePass) << line;
        if (!a.digitsKnown) continue;
        ++plain;
        const DecimalDifference::Digits digits = DecimalDifference::DigitsOf(a.text);
        ASSERT_EQ(a.digits.small, digits.small) << a.text;
        if (digits.small) {
          ASSERT_EQ(a.digits.digits, digits.digits) << a.text;
          ASSERT_EQ(a.digits.exponent, digits.exponent) << a.text;
        }
        if (!a.shortest) continue;
        ++shortest;
        ASSERT_EQ(a.text, ToChars(a.value)) << line;
      }
    }
  }
  // Both kinds met often enough to mean something.
  EXPECT_GT(plain, 100000u);
  EXPECT_GT(shortest, 20000u);
  EXPECT_GT(onePassRows, 20000u);
}

}  // namespace

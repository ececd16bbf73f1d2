#ifndef FNV_DIGITWORDS_H
#define FNV_DIGITWORDS_H

#include <cstdint>
#include <cstring>

#include "DecimalPowers.h"

// Decimal digits read eight at a time as the bytes of one 64-bit word, the
// first character in the lowest byte whatever the machine's byte order.
class DigitWords {
public:
  using Word = std::uint64_t;

  static constexpr Word kEveryByte = 0x0101010101010101;  // 1 in each of the eight bytes
  static constexpr Word kZeros = '0' * kEveryByte;        // eight '0' characters
  // 10^k: the scale of the digits read before a run of k more.
  static constexpr const Word* kPowersOfTen = DecimalPowers::kTen;

  // Eight characters from p.
  static Word Load(const char* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
  }

  // The marks of the bytes of word that are not digits: a byte b is a digit
  // when neither b - '0' borrows nor b + (0x80 - '9' - 1) reaches the top
  // bit; either sets the byte's top bit otherwise, also for bytes from 0x80.
  // A carry or borrow only comes from a byte that is not a digit, so the
  // lowest marked byte is the first that is not.
  static Word NotDigits(Word word) {
    return ((word + (0x80 - ('9' + 1)) * kEveryByte) | (word - kZeros)) & (0x80 * kEveryByte);
  }

  // The marks (0x80) of the bytes of word that are digits, each byte judged
  // on its own: its low seven bits reach '0' but not '9' + 1 (sums that stay
  // inside the byte, so nothing carries into the next), its top bit clear.
  static Word DigitMarks(Word word) {
    const Word low = word & (0x7F * kEveryByte);
    const Word fromZero = low + (0x80 - '0') * kEveryByte;
    const Word beyondNine = low + (0x80 - ('9' + 1)) * kEveryByte;
    return fromZero & ~beyondNine & ~word & (0x80 * kEveryByte);
  }

  // The eight byte marks (0x80) of marks as the bits 0..7 of a number, the
  // first byte's lowest: the product moves byte i's mark alone to bit 56 + i.
  static unsigned Gathered(Word marks) {
    return static_cast<unsigned>(((marks >> 7) * 0x0102040810204080) >> 56);
  }

  // The count (0..8) of digits that word starts with.
  static int Leading(Word word) {
    const Word others = NotDigits(word);
    return others == 0 ? 8 : __builtin_ctzll(others) >> 3;
  }

  // The number of the eight digit values d (one per byte, 0..9, the first,
  // most significant, in the lowest byte): neighbouring bytes joined into
  // two-digit numbers, then pairs of those into four digits, then the two
  // halves. No lane exceeds its width (99, 9999, 99999999), so no step
  // carries into the next lane.
  static Word Value(Word d) {
    d = ((d * (1 + (10 << 8))) >> 8) & 0x00FF00FF00FF00FF;
    d = ((d * (1 + (100 << 16))) >> 16) & 0x0000FFFF0000FFFF;
    return (d * (1 + (Word(10000) << 32))) >> 32;
  }

  // The number of the first `count` (1..8) characters of word, digits all:
  // moved to the top of the word, the bytes below read as 0 (no borrow
  // comes up from digits into the bytes kept).
  static Word First(Word word, int count) { return Value((word - kZeros) << (64 - 8 * count)); }
};

#endif

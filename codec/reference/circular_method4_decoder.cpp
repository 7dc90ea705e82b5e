// The first decoder of method 4, which works in the circular 26,624-byte dictionary itself,
// kept beside the fast one (codec/method4_decoder.cpp) as its model in tests and fuzzing.
//
// Each item starts with a length code: up to seven 1 bits ended by a 0 bit (none after the
// seventh), k = the number of 1 bits, then k bits b; the value is 0 for k = 0, else
// 2^k - 1 + b. Value 0 is a literal, its byte in the next 8 bits. Any other value v is a
// match of v + 2 bytes, followed by a distance code: up to four 1 bits ended by a 0 bit
// (none after the fourth), k = the number of 1 bits, then 9 + k bits b; the distance is
// 512 * (2^k - 1) + b, at most 15,871, so it always lies inside the dictionary.
#include "codec/reference/circular_method4_decoder.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/reference/bit_input.h"
#include "codec/reference/dictionary_writer.h"

namespace kez {
namespace {

constexpr unsigned kLengthOnes = 7;
constexpr unsigned kDistanceOnes = 4;
constexpr unsigned kDistanceBaseBits = 9;
// Longest item: 7 + 7 bits of length code and 4 + 13 bits of distance code.
constexpr unsigned kMaxItemBits = 31;

// Length codes of up to 11 bits (k up to 5) by their first 11 bits: the value times 16 plus
// the code's bit count, or 0 for a longer code.
constexpr unsigned kShortLengthBits = 11;
struct ShortLengths {
  uint16_t entry[1u << kShortLengthBits] = {};
  constexpr ShortLengths() {
    for (unsigned k = 1; k <= 5; ++k)
      for (unsigned b = 0; b < (1u << k); ++b) {
        unsigned bits = 2 * k + 1;
        unsigned code = ((1u << k) - 1) << (k + 1) | b;  // k ones, a 0, k bits
        unsigned first = code << (kShortLengthBits - bits);
        for (unsigned i = 0; i < (1u << (kShortLengthBits - bits)); ++i)
          entry[first + i] = uint16_t(((1u << k) - 1 + b) << 4 | bits);
      }
  }
};
constexpr ShortLengths kShortLengths;

// The distance code by its first four bits, which hold its whole prefix: the code's bit
// count, the value of its first code and the mask of the bits after the prefix.
struct DistanceShape {
  uint16_t base;
  uint16_t mask;
  uint8_t bits;
};
struct DistanceShapes {
  DistanceShape by_prefix[16] = {};
  constexpr DistanceShapes() {
    for (unsigned top = 0; top < 16; ++top) {
      unsigned k = 0;
      while (k < kDistanceOnes && (top & (8u >> k))) ++k;
      unsigned value_bits = kDistanceBaseBits + k;
      by_prefix[top] = {uint16_t(512 * ((1u << k) - 1)), uint16_t((1u << value_bits) - 1),
                        uint8_t(k + (k < kDistanceOnes) + value_bits)};
    }
  }
};
constexpr DistanceShapes kDistanceShapes;

}  // namespace

int CircularMethod4Decode(DecoderIo& io, uint32_t original_size, uint8_t* dictionary) {
  // The same defined start as methods 1 to 3: an all-zero dictionary.
  std::memset(dictionary, 0, kDictionarySize);
  ByteSource source(io);
  // The bit buffer and the write position live in locals, so that they stay in registers.
  BitInput in(source);
  DictionaryWriter out(io, dictionary);
  uint64_t produced = 0;  // 64 bits: a last match may run up to 255 bytes past 2^32 - 1
  while (produced < original_size) {
    in.Ensure(kMaxItemBits);
    if ((in.Top() >> 63) == 0) {
      uint8_t byte = uint8_t(in.Peek(9));
      in.Skip(9);
      ++produced;
      if (int rc = out.Literal(byte)) return rc;
      continue;
    }
    uint64_t top = in.Top();
    uint32_t length;
    if (uint16_t e = kShortLengths.entry[top >> (64 - kShortLengthBits)]) {
      length = (e >> 4) + 2;
      in.Skip(e & 15);
    } else {
      // k ones, a 0 (unless k = 7) and k bits: the ones are counted with a guard bit so that
      // no more than seven are seen.
      unsigned k = unsigned(std::countl_zero(~top | (uint64_t(1) << (63 - kLengthOnes))));
      unsigned prefix = k + (k != kLengthOnes);
      length = (1u << k) + 1 + uint32_t((top << prefix) >> (64 - k));
      in.Skip(prefix + k);
    }
    produced += length;
    top = in.Top();
    const DistanceShape& shape = kDistanceShapes.by_prefix[top >> 60];
    uint32_t distance = shape.base + (uint32_t(top >> (64 - shape.bits)) & shape.mask);
    in.Skip(shape.bits);
    if (int rc = out.Match(length, distance)) return rc;
  }
  return out.Finish();
}

}  // namespace kez

// Decoder of method 4.
//
// Each item starts with a length code: up to seven 1 bits ended by a 0 bit (none after the
// seventh), k = the number of 1 bits, then k bits b; the value is 0 for k = 0, else
// 2^k - 1 + b. Value 0 is a literal, its byte in the next 8 bits. Any other value v is a
// match of v + 2 bytes, followed by a distance code: up to four 1 bits ended by a 0 bit
// (none after the fourth), k = the number of 1 bits, then 9 + k bits b; the distance is
// 512 * (2^k - 1) + b, at most 15,871, so it always lies inside the dictionary.
//
// The loop is written for speed, as codec_bench measures it against libdeflate: one
// branch-free top-up gives the bits of three literals or two and a match, matches are copied
// in wide steps into the linear output buffer, and a version built for processors with BMI2
// and AVX2 (cheaper variable shifts, 32-byte moves) is chosen at run time.
#include "codec/method4_decoder.h"

#include <bit>
#include <cstdint>

#include "codec/decode_input.h"
#include "codec/decode_output.h"

namespace kez {
namespace {

constexpr unsigned kLengthOnes = 7;
constexpr unsigned kDistanceOnes = 4;
constexpr unsigned kDistanceBaseBits = 9;
constexpr unsigned kLiteralBits = 9;

// Length codes of up to 11 bits (k up to 5) by their first 11 bits: the match length times
// 16 plus the code's bit count, or 0 for a longer code.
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
          entry[first + i] = uint16_t(((1u << k) + 1 + b) << 4 | bits);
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

bool IsLiteral(const BitCursor& c) { return int64_t(c.bits) >= 0; }

class Method4Decoder {
 public:
  Method4Decoder(DecoderIo& io, uint8_t* work, uint32_t original_size)
      : input_(io), output_(io, work, original_size) {}

  int Run(bool wide) {
    input_.Start(c_);
    return DriveDecoding(output_, [&] {
      if (c_.end - c_.pos < kInputMargin) input_.Replenish(c_);
      if (wide)
        DecodeItemsWide();
      else
        DecodeItemsPlain();
      return 0;
    });
  }

 private:
  [[gnu::target("bmi2,avx2")]] [[gnu::noinline]] void DecodeItemsWide() { DecodeItems(); }
  [[gnu::noinline]] void DecodeItemsPlain() { DecodeItems(); }

  // Decodes items until the window, the original size or the input buffer runs out; at
  // least one item when none of them has. One top-up leaves at least 56 bits: room for three
  // literals (9 bits each), or two and a match (at most 31 bits).
  [[gnu::always_inline]] void DecodeItems() {
    BitCursor c = c_;
    uint8_t* out = output_.out();
    uint8_t* const stop = output_.Stop();
    while (out < stop && c.end - c.pos >= kInputMargin) {
      TopUp(c);
      if (IsLiteral(c)) {
        *out++ = uint8_t(c.bits >> 55);
        Drop(c, kLiteralBits);
        if (out >= stop) break;
        if (IsLiteral(c)) {
          *out++ = uint8_t(c.bits >> 55);
          Drop(c, kLiteralBits);
          if (out >= stop) break;
          if (IsLiteral(c)) {
            *out++ = uint8_t(c.bits >> 55);
            Drop(c, kLiteralBits);
            continue;
          }
        }
      }
      uint32_t length;
      if (uint32_t e = kShortLengths.entry[c.bits >> (64 - kShortLengthBits)]) [[likely]] {
        length = e >> 4;
        Drop(c, e & 15);
      } else {
        // k ones, a 0 (unless k = 7) and k bits: the ones are counted with a guard bit so
        // that no more than seven are seen.
        unsigned k =
            unsigned(std::countl_zero(~c.bits | (uint64_t(1) << (63 - kLengthOnes))));
        unsigned prefix = k + (k != kLengthOnes);
        length = (1u << k) + 1 + uint32_t((c.bits << prefix) >> (64 - k));
        Drop(c, prefix + k);
      }
      const DistanceShape& shape = kDistanceShapes.by_prefix[c.bits >> 60];
      uint32_t distance = shape.base + (uint32_t(c.bits >> (64 - shape.bits)) & shape.mask);
      Drop(c, shape.bits);
      out = CopyMatch(out, length, distance);
    }
    c_ = c;
    output_.set_out(out);
  }

  InputBuffer input_;
  BitCursor c_;
  DecodeOutput output_;
};

}  // namespace

int Method4Decode(DecoderIo& io, uint32_t original_size, uint8_t* work, DecoderBuild build) {
  static const bool wide = CpuHasBmi2Avx2();
  Method4Decoder decoder(io, work, original_size);
  return decoder.Run(wide && build == DecoderBuild::kFastest);
}

}  // namespace kez

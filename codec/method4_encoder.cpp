// Encoder of method 4: greedy matches from short hash chains, written in the fixed codes
// that need no tables. A literal is a 0 bit and the byte; a match is its length in the
// length code and its distance in the distance code, which reaches back 15,872 bytes only.
#include "codec/method4_encoder.h"

#include <bit>

#include "codec/bit_writer.h"
#include "codec/lazy_parser.h"
#include "codec/lz_match_finder.h"

namespace kez {
namespace {

constexpr uint32_t kMaxOffset = 15872;
// The longest of four candidates, taken at once: against the lazy parse over eight it packs
// 40 % (text) and 15 % (binaries) faster for 2.7 % and 4 % more bytes.
constexpr LazyParams kParams = {4, 32, 0, 4, kMaxOffset};

// Length code of the value v = length - 2 (1 to 254): k one bits, a 0 bit unless k is 7,
// and v - (2^k - 1) in k bits, where 2^k - 1 <= v < 2^(k+1) - 1.
void PutLength(BitWriter& out, uint32_t length) {
  uint32_t v = length - 2;
  unsigned k = unsigned(std::bit_width(v + 1)) - 1;
  if (k < 7) {
    out.Put(((1u << k) - 1) << 1, k + 1);
  } else {
    out.PutOnes(7);
  }
  out.Put(v - ((1u << k) - 1), k);
}

// Distance code of the value d = offset - 1 (0 to 15,871): k one bits, a 0 bit unless k is
// 4, and d - 512 (2^k - 1) in 9 + k bits.
void PutDistance(BitWriter& out, uint32_t offset) {
  uint32_t d = offset - 1;
  unsigned k = unsigned(std::bit_width(d / 512 + 1)) - 1;
  if (k < 4) {
    out.Put(((1u << k) - 1) << 1, k + 1);
  } else {
    out.PutOnes(4);
  }
  out.Put(d - 512 * ((1u << k) - 1), 9 + k);
}

struct BitSink {
  BitWriter* out;
  void Literal(uint8_t byte) { out->Put(byte, 9); }  // the 0 bit and the byte
  void Match(uint32_t length, uint32_t offset) {
    PutLength(*out, length);
    PutDistance(*out, offset);
  }
};

}  // namespace

std::vector<uint8_t> Method4Encode(std::span<const uint8_t> data, uint64_t* bit_length,
                                   size_t start) {
  std::vector<uint8_t> out;
  BitWriter bits(out);
  HashChainMatchFinder finder(data, kMaxOffset, kParams.max_chain, kParams.nice_length);
  for (size_t pos = 0; pos < start; ++pos) finder.Skip(pos);
  BitSink sink{&bits};
  LazyParse(data, start, data.size(), finder, kParams, sink);
  if (bit_length) *bit_length = bits.BitCount();
  bits.Finish();
  return out;
}

}  // namespace kez

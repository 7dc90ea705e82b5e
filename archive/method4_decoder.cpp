// Decoder of method 4.
//
// Each item starts with a length code: up to seven 1 bits ended by a 0 bit (none after the
// seventh), k = the number of 1 bits, then k bits b; the value is 0 for k = 0, else
// 2^k - 1 + b. Value 0 is a literal, its byte in the next 8 bits. Any other value v is a
// match of v + 2 bytes, followed by a distance code: up to four 1 bits ended by a 0 bit
// (none after the fourth), k = the number of 1 bits, then 9 + k bits b; the distance is
// 512 * (2^k - 1) + b, at most 15,871, so it always lies inside the dictionary.
#include "archive/method4_decoder.h"

#include <bit>
#include <cstdint>

#include "archive/bit_input.h"
#include "archive/dictionary_writer.h"

namespace kez {
namespace {

constexpr unsigned kLengthOnes = 7;
constexpr unsigned kDistanceOnes = 4;
constexpr unsigned kDistanceBaseBits = 9;
// Longest item: 7 + 7 bits of length code and 4 + 13 bits of distance code.
constexpr unsigned kMaxItemBits = 31;

// A unary prefix of at most max_ones 1 bits, ended by a 0 bit unless it is at the maximum.
// Returns the number of 1 bits and drops the prefix.
unsigned ReadPrefix(BitInput& in, unsigned max_ones) {
  unsigned ones = unsigned(std::countl_one(in.Top()));
  if (ones >= max_ones) {
    in.Skip(max_ones);
    return max_ones;
  }
  in.Skip(ones + 1);
  return ones;
}

// The state of one decoding run.
class Method4Decoder {
 public:
  Method4Decoder(DecoderIo& io, uint8_t* dictionary) : in_(io), out_(io, dictionary) {}

  int Run(uint32_t original_size) {
    uint64_t produced = 0;  // 64 bits: a last match may run up to 255 bytes past 2^32 - 1
    while (produced < original_size) {
      in_.Ensure(kMaxItemBits);
      if ((in_.Top() >> 63) == 0) {
        in_.Skip(1);
        uint8_t byte = uint8_t(in_.Peek(8));
        in_.Skip(8);
        ++produced;
        if (int rc = out_.Literal(byte)) return rc;
        continue;
      }
      unsigned k = ReadPrefix(in_, kLengthOnes);
      uint32_t length = (1u << k) - 1 + in_.Peek(k) + 2;
      in_.Skip(k);
      produced += length;
      k = ReadPrefix(in_, kDistanceOnes);
      unsigned bits = kDistanceBaseBits + k;
      uint32_t distance = 512 * ((1u << k) - 1) + in_.Peek(bits);
      in_.Skip(bits);
      if (int rc = out_.Match(length, distance)) return rc;
    }
    return out_.Finish();
  }

 private:
  BitInput in_;
  DictionaryWriter out_;
};

}  // namespace

int Method4Decode(DecoderIo& io, uint32_t original_size, uint8_t* dictionary) {
  Method4Decoder decoder(io, dictionary);
  return decoder.Run(original_size);
}

}  // namespace kez

// Bit input of the circular decoders of methods 1 to 4: the compressed bytes read as one
// stream of bits, most significant bit of each byte first, followed by zero bits for ever
// once the member's data is used up.
//
// ByteSource holds the 2,048-byte input buffer; BitInput holds the next bits of the stream
// in a 64-bit buffer, left-aligned, so that a whole symbol (code, length and distance, at
// most 47 bits) is decoded after a single Ensure(). BitInput is small and copyable, so that a
// decoding loop can keep it in a local variable, in registers. Bits beyond the valid count
// are either zero or the very stream bits that belong there, so ORing the next bytes in again
// is harmless.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/decoder_io.h"

namespace kez {

// Where the bit input stands: the 64-bit bit buffer, its count of valid bits and the unread
// part of the input buffer. Plain values, so that a decoding loop keeps them in registers.
struct BitState {
  uint64_t bits = 0;
  uint64_t count = 0;
  const uint8_t* pos = nullptr;
  const uint8_t* end = nullptr;
};

// The input buffer and where it is refilled from.
class ByteSource {
 public:
  explicit ByteSource(DecoderIo& io) : io_(io) {}
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Tops the bit buffer up byte by byte, refilling the input buffer when it runs empty,
  // until more than 56 bits are valid or eight bytes are at hand for the quick way. A
  // refill that delivers nothing makes the rest of the buffer zero bits; the next call asks
  // again.
  [[gnu::noinline]] BitState FillSlowly(BitState s) {
    while (s.end - s.pos < 8) {
      if (s.pos == s.end) {
        size_t n = io_.Refill(buffer_, kInputBufferSize);
        if (n == 0) {
          s.count = 64;
          break;
        }
        s.pos = buffer_;
        s.end = buffer_ + (n < kInputBufferSize ? n : kInputBufferSize);
        continue;
      }
      s.bits |= uint64_t(*s.pos++) << (56 - s.count);
      s.count += 8;
      if (s.count > 56) break;
    }
    return s;
  }

 private:
  DecoderIo& io_;
  uint8_t buffer_[kInputBufferSize];
};

class BitInput {
 public:
  // Most bits a caller may ask for between two Ensure() calls.
  static constexpr unsigned kMaxEnsure = 56;

  explicit BitInput(ByteSource& source) : source_(&source) {}

  // Makes at least n (at most kMaxEnsure) bits valid: eight bytes at a time while the input
  // buffer holds that many.
  void Ensure(unsigned n) {
    if (s_.count >= n) return;
    if (s_.end - s_.pos < 8) {
      s_ = source_->FillSlowly(s_);
      if (s_.count >= n) return;
    }
    uint64_t word;
    std::memcpy(&word, s_.pos, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    s_.bits |= word >> s_.count;
    s_.pos += (63 - s_.count) >> 3;
    s_.count |= 56;
  }
  // The next bits of the stream, left-aligned; only the ensured ones are meaningful.
  uint64_t Top() const { return s_.bits; }
  // The next n bits (1 to 32) as a number; they must have been ensured.
  uint32_t Peek(unsigned n) const { return uint32_t(s_.bits >> (64 - n)); }
  // Drops n ensured bits (0 to kMaxEnsure).
  void Skip(unsigned n) {
    s_.bits <<= n;
    s_.count -= n;
  }
  // Reads n bits (0 to 32), ensuring them first.
  uint32_t Read(unsigned n) {
    if (n == 0) return 0;
    Ensure(n);
    uint32_t value = Peek(n);
    Skip(n);
    return value;
  }

 private:
  ByteSource* source_;
  BitState s_;
};

}  // namespace kez

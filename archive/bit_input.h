// Bit input shared by the decoders of methods 1 to 4: the compressed bytes read as one
// stream of bits, most significant bit of each byte first, followed by zero bits for ever
// once the member's data is used up.
//
// The bits are kept in a 64-bit buffer, left-aligned, so that a whole symbol (code, length
// and distance, at most 47 bits) can be decoded after a single Ensure(). Bits beyond the
// valid count are either zero or the very stream bits that belong there, so ORing the next
// bytes in again is harmless.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/decoder_io.h"

namespace kez {

class BitInput {
 public:
  // Most bits a caller may ask for between two Ensure() calls.
  static constexpr unsigned kMaxEnsure = 56;

  explicit BitInput(DecoderIo& io) : io_(io) {}
  BitInput(const BitInput&) = delete;
  BitInput& operator=(const BitInput&) = delete;

  // Makes at least n (at most kMaxEnsure) bits valid.
  void Ensure(unsigned n) {
    if (count_ < n) Fill();
  }
  // The next bits of the stream, left-aligned; only the valid count of them is meaningful
  // beyond the ones already ensured.
  uint64_t Top() const { return bits_; }
  // The next n bits (1 to 32) as a number; they must have been ensured.
  uint32_t Peek(unsigned n) const { return uint32_t(bits_ >> (64 - n)); }
  // Drops n ensured bits (0 to kMaxEnsure).
  void Skip(unsigned n) {
    bits_ <<= n;
    count_ -= n;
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
  void Fill();

  DecoderIo& io_;
  uint64_t bits_ = 0;
  unsigned count_ = 0;  // valid bits at the top of bits_
  const uint8_t* pos_ = buffer_;
  const uint8_t* end_ = buffer_;
  uint8_t buffer_[kInputBufferSize];
};

// Tops the buffer up to at least 56 valid bits: eight bytes at a time while the input
// buffer holds that many, otherwise byte by byte, refilling the input buffer when it runs
// empty. A refill that delivers nothing makes the rest of the buffer zero bits; the next
// Fill() asks again.
inline void BitInput::Fill() {
  for (;;) {
    if (end_ - pos_ >= 8) {
      uint64_t word;
      std::memcpy(&word, pos_, 8);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      bits_ |= word >> count_;
      pos_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    if (pos_ == end_) {
      size_t n = io_.Refill(buffer_, kInputBufferSize);
      if (n == 0) {
        count_ = 64;
        return;
      }
      pos_ = buffer_;
      end_ = buffer_ + (n < kInputBufferSize ? n : kInputBufferSize);
      continue;
    }
    bits_ |= uint64_t(*pos_++) << (56 - count_);
    count_ += 8;
    if (count_ > 56) return;
  }
}

}  // namespace kez

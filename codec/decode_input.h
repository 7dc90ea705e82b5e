// Compressed input of the decoders of methods 1 to 4: one stream of bits, most significant
// bit of each byte first, followed by zero bits for ever once the member's data is used up.
//
// The decoding loops keep a BitCursor in local variables (in registers): a 64-bit bit buffer
// whose top `count` bits are the next bits of the stream, and the unread bytes of the input
// buffer. Topping the buffer up is branch-free (one unaligned eight-byte load) as long as
// the input buffer holds kInputMargin bytes, which the loops check once per step; the
// InputBuffer moves the few bytes left to its front and refills behind them when it runs low,
// and past the end of the data it supplies zero bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/decoder_io.h"

namespace kez {

struct BitCursor {
  uint64_t bits = 0;
  uint32_t count = 0;  // valid bits at the top of `bits`, at most 63
  const uint8_t* pos = nullptr;
  const uint8_t* end = nullptr;
};

// Bytes that one step of a decoding loop may read: up to three top-ups.
inline constexpr ptrdiff_t kInputMargin = 32;

// Makes at least 56 bits valid; kInputMargin / 2 bytes must be at hand. Bits below the valid
// ones are the stream's own next bits, so topping up twice is harmless.
[[gnu::always_inline]] inline void TopUp(BitCursor& c) {
  uint64_t word;
  std::memcpy(&word, c.pos, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  c.bits |= word >> c.count;
  c.pos += (63 - c.count) >> 3;
  c.count |= 56;
}

// The next n (1 to 32) valid bits as a number.
[[gnu::always_inline]] inline uint32_t Peek(const BitCursor& c, unsigned n) {
  return uint32_t(c.bits >> (64 - n));
}

// Drops n (0 to 56) valid bits.
[[gnu::always_inline]] inline void Drop(BitCursor& c, unsigned n) {
  c.bits <<= n;
  c.count -= n;
}

class InputBuffer {
 public:
  explicit InputBuffer(DecoderIo& io) : io_(io) {}
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

  // Makes kInputMargin bytes available at c.pos: refills from the decoder's source, and once
  // that delivers nothing, adds zero bytes. The source is asked again every time.
  [[gnu::noinline]] void Replenish(BitCursor& c) {
    while (c.end - c.pos < kInputMargin) {
      size_t keep = size_t(c.end - c.pos);
      if (keep > 0) std::memmove(buffer_, c.pos, keep);
      size_t n = io_.Refill(buffer_ + keep, kInputBufferSize);
      if (n > kInputBufferSize) n = kInputBufferSize;
      if (n == 0) {
        std::memset(buffer_ + keep, 0, kZeroTail);
        n = kZeroTail;
      }
      c.pos = buffer_;
      c.end = buffer_ + keep + n;
    }
  }

  // Starts the cursor at the first bits of the stream.
  void Start(BitCursor& c) {
    c = BitCursor{0, 0, buffer_, buffer_};
    Replenish(c);
    TopUp(c);
  }

  // Reads n (0 to 32) bits with every check: for table reading, not for the loops.
  uint32_t Read(BitCursor& c, unsigned n) {
    if (n == 0) return 0;
    Ensure(c);
    uint32_t v = Peek(c, n);
    Drop(c, n);
    return v;
  }

  // Makes 56 bits valid with every check.
  void Ensure(BitCursor& c) {
    if (c.end - c.pos < kInputMargin) Replenish(c);
    TopUp(c);
  }

 private:
  // Zero bytes added at a time once the data has ended: enough for many symbols, so that a
  // stream that goes on in zero bits is not slowed by a refill every step.
  static constexpr size_t kZeroTail = 256;

  DecoderIo& io_;
  uint8_t buffer_[kInputMargin + kInputBufferSize];
};

}  // namespace kez

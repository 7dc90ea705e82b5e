// The output side of the circular decoders of methods 1 to 4: the circular dictionary, which is
// also the output buffer, and the copy of a match out of it.
//
// The bytes ahead of the write position are the oldest history and may still be the source
// of a later match, so nothing is ever written beyond the bytes a literal or match produces.
// The writer is small and copyable, so that a decoding loop can keep it in a local variable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/decoder_io.h"

namespace kez {

class DictionaryWriter {
 public:
  // start: the first write position; the decoders start at 0.
  DictionaryWriter(DecoderIo& io, uint8_t* dictionary, uint32_t start = 0)
      : io_(&io), data_(dictionary), pos_(start) {}

  // Stores one byte; returns the flush result when the dictionary became full, else 0.
  int Literal(uint8_t byte) {
    data_[pos_++] = byte;
    if (pos_ < kDictionarySize) return 0;
    pos_ = 0;
    return io_->Flush(data_, kDictionarySize);
  }

  // Copies length bytes from distance + 1 bytes back, as if one byte at a time, so that a
  // source overlapping the bytes being written repeats them. distance must be below the
  // dictionary size. A full dictionary is flushed in the middle of the copy; a non-zero
  // flush result ends the copy at once and is returned.
  [[gnu::always_inline]] int Match(uint32_t length, uint32_t distance) {
    uint32_t src = pos_ > distance ? pos_ - distance - 1 : pos_ + kDictionarySize - distance - 1;
    if (length < kDictionarySize - pos_ && length <= kDictionarySize - src) {
      // The usual case: neither side wraps and the dictionary does not fill up.
      CopyForward(data_ + pos_, data_ + src, length);
      pos_ += length;
      return 0;
    }
    Progress p = CopyAcrossEnd(*io_, data_, pos_, src, length);
    pos_ = p.pos;
    return p.result;
  }

  // Hands out the bytes written since the last full flush (possibly none).
  int Finish() { return io_->Flush(data_, pos_); }

 private:
  struct Progress {
    uint32_t pos;
    int result;
  };

  // A match that reaches the end of the dictionary on either side: copied in pieces that end
  // there, flushing the dictionary when it is full. Kept apart from the writer's own state
  // so that the state stays in registers.
  [[gnu::noinline]] static Progress CopyAcrossEnd(DecoderIo& io, uint8_t* data, uint32_t pos,
                                                  uint32_t src, uint32_t length) {
    while (length > 0) {
      uint32_t n = length;
      if (n > kDictionarySize - pos) n = kDictionarySize - pos;
      if (n > kDictionarySize - src) n = kDictionarySize - src;
      CopyForward(data + pos, data + src, n);
      pos += n;
      src += n;
      length -= n;
      if (src == kDictionarySize) src = 0;
      if (pos == kDictionarySize) {
        pos = 0;
        if (int rc = io.Flush(data, kDictionarySize)) return {pos, rc};
      }
    }
    return {pos, 0};
  }

  static uint64_t Load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static void Store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
  static uint32_t Load4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  static void Store4(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

  // n bytes from s to d, both inside the dictionary without wrapping, with the result of a
  // byte-by-byte forward copy. Nothing outside d .. d + n - 1 is written.
  [[gnu::always_inline]] static void CopyForward(uint8_t* d, const uint8_t* s, uint32_t n) {
    ptrdiff_t gap = d - s;  // positive when the source lies behind
    if (gap >= ptrdiff_t(n) || -gap >= ptrdiff_t(n)) {
      // No overlap: any order will do.
      if (n > 16) {
        CopyDisjoint(d, s, n);
      } else if (n >= 8) {
        uint64_t a = Load8(s), b = Load8(s + n - 8);
        Store8(d, a);
        Store8(d + n - 8, b);
      } else if (n >= 4) {
        uint32_t a = Load4(s), b = Load4(s + n - 4);
        Store4(d, a);
        Store4(d + n - 4, b);
      } else {
        for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
      }
      return;
    }
    if (gap >= 8 || gap <= -8) {
      CopyInSteps(d, s, n);
      return;
    }
    if (gap == 0) return;  // the source is the destination: the bytes stay as they are
    if (gap == 1) {
      std::memset(d, *s, n);
      return;
    }
    if (gap < 0 || n <= 16) {
      // A source just ahead of the destination, or a short overlapping copy.
      for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
      return;
    }
    // A short repeating pattern (gap 2 to 7): lay down its first eight bytes one by one; from
    // there on the same pattern stands a whole number of periods, at least eight bytes, back.
    for (int i = 0; i < 8; ++i) d[i] = s[i];
    d += 8;
    CopyInSteps(d, d - gap * ((8 + gap - 1) / gap), n - 8);
  }

  // n > 16 bytes between places that do not overlap, in sixteen-byte steps, the last of
  // which may overlap the one before it.
  static void CopyDisjoint(uint8_t* d, const uint8_t* s, uint32_t n) {
    uint8_t* last = d + n - 16;
    const uint8_t* last_src = s + n - 16;
    uint8_t chunk[16];
    while (d < last) {
      std::memcpy(chunk, s, 16);
      std::memcpy(d, chunk, 16);
      d += 16;
      s += 16;
    }
    std::memcpy(chunk, last_src, 16);
    std::memcpy(last, chunk, 16);
  }

  // n >= 8 bytes in eight-byte steps from a source at least eight bytes away: each step
  // reads only bytes that a byte-by-byte copy would have read by then, and so does the last
  // step, which may overlap the one before it.
  static void CopyInSteps(uint8_t* d, const uint8_t* s, uint32_t n) {
    uint8_t* last = d + n - 8;
    const uint8_t* last_src = s + n - 8;
    while (d < last) {
      Store8(d, Load8(s));
      d += 8;
      s += 8;
    }
    Store8(last, Load8(last_src));
  }

  DecoderIo* io_;
  uint8_t* data_;
  uint32_t pos_ = 0;
};

}  // namespace kez

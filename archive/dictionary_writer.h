// The output side shared by the decoders of methods 1 to 4: the circular dictionary, which is
// also the output buffer, and the copy of a match out of it.
//
// The bytes ahead of the write position are the oldest history and may still be the source
// of a later match, so nothing is ever written beyond the bytes a literal or match produces.
#pragma once

#include <cstdint>
#include <cstring>

#include "archive/decoder_io.h"

namespace kez {

class DictionaryWriter {
 public:
  DictionaryWriter(DecoderIo& io, uint8_t* dictionary) : io_(io), data_(dictionary) {}

  // Stores one byte; returns the flush result when the dictionary became full, else 0.
  int Literal(uint8_t byte) {
    data_[pos_++] = byte;
    return pos_ == kDictionarySize ? FlushFull() : 0;
  }

  // Copies length bytes from distance + 1 bytes back, as if one byte at a time, so that a
  // source overlapping the bytes being written repeats them. distance must be below the
  // dictionary size. A full dictionary is flushed in the middle of the copy; a non-zero
  // flush result ends the copy at once and is returned.
  int Match(uint32_t length, uint32_t distance) {
    uint32_t src = pos_ > distance ? pos_ - distance - 1 : pos_ + kDictionarySize - distance - 1;
    while (length > 0) {
      uint32_t n = length;
      if (n > kDictionarySize - pos_) n = kDictionarySize - pos_;
      if (n > kDictionarySize - src) n = kDictionarySize - src;
      CopyForward(data_ + pos_, data_ + src, n);
      pos_ += n;
      src += n;
      length -= n;
      if (src == kDictionarySize) src = 0;
      if (pos_ == kDictionarySize) {
        if (int rc = FlushFull()) return rc;
      }
    }
    return 0;
  }

  // Hands out the bytes written since the last full flush (possibly none).
  int Finish() { return io_.Flush(data_, pos_); }

 private:
  int FlushFull() {
    pos_ = 0;
    return io_.Flush(data_, kDictionarySize);
  }

  // n bytes from s to d, both inside the dictionary without wrapping, with the result of a
  // byte-by-byte forward copy.
  static void CopyForward(uint8_t* d, const uint8_t* s, uint32_t n) {
    if (d > s && d - s < 8) {
      if (d - s == 1) {
        std::memset(d, *s, n);
      } else {
        for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
      }
      return;
    }
    // The source is at least eight bytes behind or lies ahead: each eight-byte step reads
    // only bytes that a byte-by-byte copy would have read by then.
    while (n >= 8) {
      uint64_t word;
      std::memcpy(&word, s, 8);
      std::memcpy(d, &word, 8);
      d += 8;
      s += 8;
      n -= 8;
    }
    while (n > 0) {
      *d++ = *s++;
      --n;
    }
  }

  DecoderIo& io_;
  uint8_t* data_;
  uint32_t pos_ = 0;
};

}  // namespace kez

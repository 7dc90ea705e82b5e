// Output of the decoders of methods 1 to 4: decoded bytes go straight into a linear buffer
// with the last dictionary's worth of history kept behind them, so that neither literals nor
// matches ever wrap, and a match may be copied in wide steps that run a little past its end.
//
// The work memory (kDecoderWorkSize bytes) is laid out as one dictionary of history, then
// kDecoderWindows windows of kDictionarySize bytes, then slack. The history starts all zero:
// that is the starting dictionary of every member, which a first match reaching back before
// the first byte reads. Each window is handed out whole as soon as it is full (the bytes a
// last match wrote beyond it belong to the next one); after the last window, it and what
// runs past it move to the front and become the history of the next stretch. A match reads
// at most kDictionarySize bytes back, so it always finds there what the circular dictionary
// would hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/decoder_io.h"

namespace kez {

class DecodeOutput {
 public:
  DecodeOutput(DecoderIo& io, uint8_t* work, uint32_t original_size)
      : io_(io), base_(work), window_(work + kDictionarySize), out_(window_),
        original_size_(original_size) {
    std::memset(base_, 0, kDictionarySize);
  }

  uint8_t* out() const { return out_; }
  void set_out(uint8_t* out) { out_ = out; }

  // Where the decoding loop has to stop and look: the end of the window or the original
  // size, whichever comes first.
  uint8_t* Stop() const {
    uint64_t left = Left();
    uint8_t* window_end = window_ + kDictionarySize;
    return uint64_t(window_end - out_) > left ? out_ + left : window_end;
  }
  bool WindowFull() const { return out_ >= window_ + kDictionarySize; }
  bool Done() const { return Left() == 0; }

  // Hands out the full window and moves on to the next; returns the flush result.
  [[gnu::noinline]] int FlushWindow() {
    int rc = io_.Flush(window_, kDictionarySize);
    window_first_ += kDictionarySize;
    window_ += kDictionarySize;
    if (window_ == base_ + size_t(kDictionarySize) * (1 + kDecoderWindows)) {
      // The last window and whatever a match wrote past it become the new history.
      size_t beyond = size_t(out_ - window_);
      std::memcpy(base_, window_ - kDictionarySize, kDictionarySize + beyond);
      window_ = base_ + kDictionarySize;
      out_ = window_ + beyond;
    }
    return rc;
  }

  // Hands out the bytes of the last, partial window (possibly none).
  int Finish() { return io_.Flush(window_, size_t(out_ - window_)); }

 private:
  // Bytes still to produce; 0 once the original size is reached (a last match may run past).
  uint64_t Left() const {
    uint64_t produced = window_first_ + uint64_t(out_ - window_);
    return produced >= original_size_ ? 0 : original_size_ - produced;
  }

  DecoderIo& io_;
  uint8_t* base_;
  uint8_t* window_;  // the window being filled
  uint8_t* out_;     // the next byte to write
  uint64_t window_first_ = 0;  // bytes produced before the window
  uint64_t original_size_;
};

// The outer loop of every decoder: hands out each full window, ends at the original size,
// and otherwise lets step decode a stretch. step returns 0 to go on, or the result that ends
// decoding (a bad table).
template <typename Step>
int DriveDecoding(DecodeOutput& output, Step&& step) {
  for (;;) {
    if (output.WindowFull()) {
      if (int rc = output.FlushWindow()) return rc;
      continue;
    }
    if (output.Done()) return output.Finish();
    if (int rc = step()) return rc;
  }
}

// Copies a match of length bytes from distance + 1 bytes back to out, with the result of a
// byte-by-byte copy (a source that overlaps the bytes being written repeats them). It may
// write up to 39 bytes past the match, which the buffer's slack allows for. Returns the end
// of the match.
[[gnu::always_inline]] inline uint8_t* CopyMatchWhole(uint8_t* out, uint32_t length,
                                                      uint32_t distance) {
  const uint8_t* src = out - distance - 1;
  uint8_t* const end = out + length;
  if (distance >= 7) {
    // Eight bytes at a time, each step reading only bytes that are final by then. The first
    // 40 bytes go without a test, whatever the distance: most matches end within them, and
    // one branch on the distance and the loop's exit are then never mispredicted (measured:
    // 4 % of decoding time on binaries, 2 % on text). The rest of a long match from 32 bytes
    // back or more goes 32 bytes a step, all loaded before any is stored.
    auto word = [&] {
      uint64_t chunk;
      std::memcpy(&chunk, src, 8);
      std::memcpy(out, &chunk, 8);
      out += 8;
      src += 8;
    };
    word();
    word();
    word();
    word();
    word();
    if (out < end) [[unlikely]] {
      if (distance >= 31) {
        do {
          std::memcpy(out, src, 32);  // 32 bytes apart at least: no overlap
          out += 32;
          src += 32;
        } while (out < end);
      } else {
        while (out < end) word();
      }
    }
  } else if (distance == 0) {
    uint64_t v = 0x0101010101010101ull * *src;
    do {
      std::memcpy(out, &v, 8);
      std::memcpy(out + 8, &v, 8);
      out += 16;
    } while (out < end);
  } else {
    // A pattern of 2 to 7 bytes: lay it down byte by byte until it stands eight bytes
    // long, then copy in eight-byte steps from a whole number of periods back.
    const uint32_t period = distance + 1;
    for (int i = 0; i < 8; ++i) out[i] = src[i];
    const uint32_t step = period * (8 / period + (8 % period != 0));  // 8 or more
    src = out + 8 - step;
    out += 8;
    while (out < end) {
      uint64_t chunk;
      std::memcpy(&chunk, src, 8);
      std::memcpy(out, &chunk, 8);
      out += 8;
      src += 8;
    }
  }
  return end;
}

// The whole copy out of line, for the rare matches of the lean copy below.
[[gnu::noinline]] inline void CopyMatchApart(uint8_t* out, uint32_t length, uint32_t distance) {
  CopyMatchWhole(out, length, distance);
}

// CopyMatchWhole, or with kLean a leaner copy, for a loop whose registers and stores are
// worth more (measured for methods 1 to 3: about 10 % of their decoding time on binaries):
// a match from 8 bytes back or more and at most 40 bytes long, nearly every match in
// binaries, takes its first 24 bytes without a test and 16 more only when it is longer (3 to
// 8 % less time on binaries, 3 % more on text, whose matches are longer); any other goes to
// the whole copy, out of line.
template <bool kLean = false>
[[gnu::always_inline]] inline uint8_t* CopyMatch(uint8_t* out, uint32_t length,
                                                 uint32_t distance) {
  if constexpr (!kLean) {
    return CopyMatchWhole(out, length, distance);
  } else {
    if (distance >= 7 && length <= 40) [[likely]] {
      const uint8_t* const src = out - distance - 1;
      auto word = [&](uint32_t at) {
        uint64_t chunk;
        std::memcpy(&chunk, src + at, 8);
        std::memcpy(out + at, &chunk, 8);
      };
      word(0);
      word(8);
      word(16);
      if (length > 24) {
        word(24);
        word(32);
      }
    } else {
      CopyMatchApart(out, length, distance);
    }
    return out + length;
  }
}

}  // namespace kez

// The DecoderIo of the decoder fuzz targets: the first four bytes of the fuzz input choose
// the original size, the rest is the compressed stream. Every flush must hand out a piece
// of the dictionary, no larger than it, and no more than a match's length beyond the
// original size in all; anything else aborts, which the fuzzer reports. The flushed bytes
// are kept for comparison.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/decoder_io.h"

namespace kez::fuzz {

// Large enough for many dictionaries and blocks of 65,536 symbols.
inline constexpr uint32_t kMaxOriginalSize = 1u << 20;

class FuzzDecoderIo : public DecoderIo {
 public:
  FuzzDecoderIo(const uint8_t* data, size_t size) {
    if (size >= 4) {
      uint32_t v;
      std::memcpy(&v, data, 4);
      // The low 20 bits shifted right by the top four: mostly small sizes, so that runs are
      // quick, but up to kMaxOriginalSize - 1.
      original_size_ = (v % kMaxOriginalSize) >> (v >> 28);
      data += 4;
      size -= 4;
    }
    stream_ = data;
    left_ = size;
    stream_begin_ = data;
    stream_size_ = size;
  }

  uint32_t original_size() const { return original_size_; }
  const uint8_t* stream() const { return stream_begin_; }
  size_t stream_size() const { return stream_size_; }
  // Everything flushed so far, in order, and the number of flushes.
  const std::string& flushed() const { return flushed_bytes_; }
  size_t flush_count() const { return flush_count_; }
  uint8_t* dictionary() { return dictionary_.data(); }

  size_t Refill(uint8_t* buf, size_t cap) override {
    if (cap > kInputBufferSize) std::abort();
    size_t n = left_ < cap ? left_ : cap;
    if (n > 0) std::memcpy(buf, stream_, n);
    stream_ += n;
    left_ -= n;
    return n;
  }

  int Flush(const uint8_t* data, size_t n) override {
    const uint8_t* begin = dictionary_.data();
    if (n > kDictionarySize || data < begin || data + n > begin + kDictionarySize) std::abort();
    flushed_ += n;
    flushed_bytes_.append(reinterpret_cast<const char*>(data), n);
    ++flush_count_;
    // A match may run past the original size, by at most 255 bytes.
    if (flushed_ > uint64_t(original_size_) + 255) std::abort();
    return 0;
  }

  // Called when the decoder returned 0: it must have produced the original size.
  void CheckComplete() const {
    if (flushed_ < original_size_) std::abort();
  }

 private:
  std::vector<uint8_t> dictionary_ = std::vector<uint8_t>(kDictionarySize);
  const uint8_t* stream_ = nullptr;
  size_t left_ = 0;
  const uint8_t* stream_begin_ = nullptr;
  size_t stream_size_ = 0;
  std::string flushed_bytes_;
  size_t flush_count_ = 0;
  uint32_t original_size_ = 0;
  uint64_t flushed_ = 0;
};

}  // namespace kez::fuzz

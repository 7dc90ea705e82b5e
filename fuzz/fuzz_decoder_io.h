// The DecoderIo of the decoder fuzz targets. The first four bytes of the fuzz input choose
// the original size (mostly small, at most five dictionaries, so that every run is quick
// while a stream can still cross four windows), the fifth the size of the refill pieces,
// the rest is the compressed stream. Every flush must hand out bytes of the decoder's own
// work memory, a whole dictionary's worth except for the last piece, and no more than a
// match's length beyond the original size in all; anything else aborts, which the fuzzer
// reports. The flushed bytes are kept for comparison.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/decoder_io.h"

namespace kez::fuzz {

inline constexpr uint32_t kMaxOriginalSize = 5 * kDictionarySize;

// What the first five bytes of an input ask for, and the last: the byte that the work memory
// is filled with first and, by its lowest bit, the build of the decoding loop, so that both
// builds are fuzzed.
struct FuzzInput {
  uint32_t original_size = 0;
  size_t piece = kInputBufferSize;  // most bytes one refill delivers
  const uint8_t* stream = nullptr;
  size_t stream_size = 0;
  uint8_t junk = 0;
  DecoderBuild build = DecoderBuild::kFastest;
};

inline FuzzInput ParseFuzzInput(const uint8_t* data, size_t size) {
  FuzzInput in;
  if (size > 0) {
    in.junk = data[size - 1];
    in.build = in.junk & 1 ? DecoderBuild::kPlain : DecoderBuild::kFastest;
  }
  if (size >= 5) {
    uint32_t v;
    std::memcpy(&v, data, 4);
    // Shifted right by the top four bits: mostly small sizes, so that runs are quick.
    in.original_size = (v % kMaxOriginalSize) >> (v >> 28);
    // 0 (what the seeds hold) for whole refills, else pieces of 1 to 255 bytes.
    if (data[4] != 0) in.piece = data[4];
    data += 5;
    size -= 5;
  }
  in.stream = data;
  in.stream_size = size;
  return in;
}

class FuzzDecoderIo : public DecoderIo {
 public:
  // work: the decoder's work memory of work_size bytes, which every flush must lie in.
  FuzzDecoderIo(const FuzzInput& in, const uint8_t* work, size_t work_size)
      : in_(in), left_(in.stream_size), next_(in.stream), work_(work), work_size_(work_size) {}

  const std::string& flushed() const { return flushed_bytes_; }
  const std::vector<size_t>& flush_sizes() const { return flush_sizes_; }

  size_t Refill(uint8_t* buf, size_t cap) override {
    if (cap > kInputBufferSize) std::abort();
    size_t n = std::min({left_, cap, in_.piece});
    if (n > 0) std::memcpy(buf, next_, n);
    next_ += n;
    left_ -= n;
    return n;
  }

  int Flush(const uint8_t* data, size_t n) override {
    if (n > kDictionarySize || data < work_ || data + n > work_ + work_size_) std::abort();
    // Only the last piece may be short.
    if (!flush_sizes_.empty() && flush_sizes_.back() != kDictionarySize) std::abort();
    flushed_ += n;
    flushed_bytes_.append(reinterpret_cast<const char*>(data), n);
    flush_sizes_.push_back(n);
    // A match may run past the original size, by at most 255 bytes.
    if (flushed_ > uint64_t(in_.original_size) + 255) std::abort();
    return 0;
  }

  // Called when the decoder returned 0: it must have produced the original size.
  void CheckComplete() const {
    if (flushed_ < in_.original_size) std::abort();
  }

 private:
  FuzzInput in_;
  size_t left_;
  const uint8_t* next_;
  const uint8_t* work_;
  size_t work_size_;
  std::string flushed_bytes_;
  std::vector<size_t> flush_sizes_;
  uint64_t flushed_ = 0;
};

// Work memory for the fast decoders and a dictionary for the circular ones, kept across
// runs and filled with a byte of the input first: no run may depend on what they held.
inline uint8_t* FuzzWork(uint8_t junk) {
  static std::vector<uint8_t> work(kDecoderWorkSize);
  std::memset(work.data(), junk, work.size());
  return work.data();
}
inline uint8_t* FuzzDictionary(uint8_t junk) {
  static std::vector<uint8_t> dictionary(kDictionarySize);
  std::memset(dictionary.data(), junk, dictionary.size());
  return dictionary.data();
}

}  // namespace kez::fuzz

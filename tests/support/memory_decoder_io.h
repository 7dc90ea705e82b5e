// A DecoderIo over bytes in memory for decoder tests: hands the stream out in pieces of a
// chosen size and keeps what the decoder flushes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/decoder_io.h"

namespace kez::testing {

class MemoryDecoderIo : public DecoderIo {
 public:
  // piece: the most bytes one Refill() delivers.
  explicit MemoryDecoderIo(std::vector<uint8_t> input, size_t piece = kInputBufferSize)
      : input_(std::move(input)), piece_(piece) {}

  size_t Refill(uint8_t* buf, size_t cap) override {
    size_t n = std::min({cap, piece_, input_.size() - pos_});
    if (n > 0) std::memcpy(buf, input_.data() + pos_, n);
    pos_ += n;
    if (n == 0) ++empty_refills;
    return n;
  }

  int Flush(const uint8_t* data, size_t n) override {
    flush_sizes.push_back(n);
    if (flushed_from == nullptr) flushed_from = data;
    if (data != flushed_from) flushed_elsewhere = true;
    output.append(reinterpret_cast<const char*>(data), n);
    return flush_sizes.size() == fail_flush ? fail_result : 0;
  }

  std::string output;
  std::vector<size_t> flush_sizes;
  const uint8_t* flushed_from = nullptr;
  bool flushed_elsewhere = false;  // set when two flushes handed out different buffers
  int empty_refills = 0;
  // Flush number fail_flush (counted from 1) returns fail_result.
  size_t fail_flush = 0;
  int fail_result = 0;

 private:
  std::vector<uint8_t> input_;
  size_t piece_;
  size_t pos_ = 0;
};

// What one run of a decoder gave: its result, the io with everything flushed, and whether
// every flush handed out the dictionary's own bytes from its start.
struct DecoderRun {
  int result;
  MemoryDecoderIo io;
  bool flushed_from_dictionary;
};

using DecodeFunction = int (*)(DecoderIo&, uint32_t, uint8_t*);

// Runs decode over the stream, handed out in pieces of the given size, with a dictionary
// that starts all zero.
inline DecoderRun RunDecoder(DecodeFunction decode, const std::vector<uint8_t>& stream,
                             uint32_t original_size, size_t piece = kInputBufferSize) {
  DecoderRun run{0, MemoryDecoderIo(stream, piece), false};
  std::vector<uint8_t> dictionary(kDictionarySize, 0);
  run.result = decode(run.io, original_size, dictionary.data());
  run.flushed_from_dictionary =
      !run.io.flushed_elsewhere &&
      (run.io.flush_sizes.empty() || run.io.flushed_from == dictionary.data());
  return run;
}

}  // namespace kez::testing

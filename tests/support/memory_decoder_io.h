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
    if (data < work_begin || data + n > work_end) flushed_outside_work = true;
    output.append(reinterpret_cast<const char*>(data), n);
    return flush_sizes.size() == fail_flush ? fail_result : 0;
  }

  std::string output;
  std::vector<size_t> flush_sizes;
  // The decoder's work memory; a flush of bytes outside it sets flushed_outside_work.
  const uint8_t* work_begin = nullptr;
  const uint8_t* work_end = nullptr;
  bool flushed_outside_work = false;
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
// every flush handed out bytes from inside the decoder's own work memory.
struct DecoderRun {
  int result;
  MemoryDecoderIo io;
  bool flushed_from_work = false;
};

using DecodeFunction = int (*)(DecoderIo&, uint32_t, uint8_t*);

// Runs decode over the stream, handed out in pieces of the given size, with work memory of
// work_size bytes that holds junk: the decoder must not depend on what it held.
inline DecoderRun RunDecoder(DecodeFunction decode, const std::vector<uint8_t>& stream,
                             uint32_t original_size, size_t piece = kInputBufferSize,
                             size_t work_size = kDecoderWorkSize) {
  DecoderRun run{0, MemoryDecoderIo(stream, piece)};
  std::vector<uint8_t> work(work_size, 0xA5);
  run.io.work_begin = work.data();
  run.io.work_end = work.data() + work.size();
  run.result = decode(run.io, original_size, work.data());
  run.flushed_from_work = !run.io.flushed_outside_work;
  return run;
}

// Runs the fast decoder (its fastest build and its plain one) and the circular decoder it is
// held to over the same stream and expects the same result, the same bytes and the same
// pieces; returns the run of the fastest build.
inline DecoderRun RunBothDecoders(DecodeFunction fast, DecodeFunction plain,
                                  DecodeFunction circular, const std::vector<uint8_t>& stream,
                                  uint32_t original_size, size_t piece = kInputBufferSize) {
  DecoderRun run = RunDecoder(fast, stream, original_size, piece);
  DecoderRun model = RunDecoder(circular, stream, original_size, piece, kDictionarySize);
  DecoderRun plain_run = RunDecoder(plain, stream, original_size, piece);
  EXPECT_TRUE(run.flushed_from_work);
  EXPECT_TRUE(plain_run.flushed_from_work);
  for (const DecoderRun* r : {&run, &plain_run}) {
    EXPECT_EQ(r->result, model.result);
    EXPECT_EQ(r->io.flush_sizes, model.io.flush_sizes);
    EXPECT_TRUE(r->io.output == model.io.output) << "the fast and the circular decoder differ";
  }
  return run;
}

}  // namespace kez::testing

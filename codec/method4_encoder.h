// Encoder of method 4 ("fastest compressed"): streams that Method4Decode turns back into
// the input.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kez {

// When bit_length is given it receives the stream's length in bits, before the zero bits
// that pad its last byte. The bytes before start are history, as for HuffmanEncode.
std::vector<uint8_t> Method4Encode(std::span<const uint8_t> data, uint64_t* bit_length = nullptr,
                                   size_t start = 0);

// The same stream for history and data joined, with start at the end of the history, made
// without copying the data: for pieces of a long input, each after the one before it.
std::vector<uint8_t> Method4Encode(std::span<const uint8_t> history, std::span<const uint8_t> data,
                                   uint64_t* bit_length = nullptr);

}  // namespace kez

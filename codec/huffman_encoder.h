// Encoder of methods 1 to 3: streams that HuffmanDecode turns back into the input.
// Method 1 packs hardest ("most compressed"), 2 and 3 trade ratio for speed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kez {

// When bit_length is given it receives the stream's length in bits, before the zero bits
// that pad its last byte. The stream holds the bytes of data from start on; the ones before
// start are history that its matches may reach back into, as the decoder's dictionary holds
// them when it decodes this stream behind the one that gave those bytes.
std::vector<uint8_t> HuffmanEncode(std::span<const uint8_t> data, int method,
                                   uint64_t* bit_length = nullptr, size_t start = 0);

// The same stream for data whose history lies elsewhere (the same bytes as HuffmanEncode of
// history and data joined, from history.size() on). Method 3 reads most of data where it
// lies instead of copying it behind the history.
std::vector<uint8_t> HuffmanEncode(std::span<const uint8_t> history, std::span<const uint8_t> data,
                                   int method, uint64_t* bit_length = nullptr);

}  // namespace kez

// What the decoders of methods 1 to 4 need from whoever runs them: compressed bytes in,
// decoded bytes out. The decoders themselves never draw, allocate or touch files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kez {

// The sliding dictionary, which is also the output buffer: decoded data leaves in pieces
// of this size.
inline constexpr uint32_t kDictionarySize = 26624;
// Compressed input is fetched in pieces of at most this size.
inline constexpr uint32_t kInputBufferSize = 2048;

class DecoderIo {
 public:
  virtual ~DecoderIo() = default;
  // Fills buf with up to cap compressed bytes, already unscrambled. Returns the count, which
  // is 0 once the member's data is used up (the decoder then reads zero bits).
  virtual size_t Refill(uint8_t* buf, size_t cap) = 0;
  // Takes n decoded bytes, a piece of the dictionary. Returns 0 to go on; any other value
  // ends decoding and is returned by the decoder.
  virtual int Flush(const uint8_t* data, size_t n) = 0;
};

// Returned by a decoder for a stored code table that cannot be valid.
inline constexpr int kDecodeBadTable = -1;

}  // namespace kez

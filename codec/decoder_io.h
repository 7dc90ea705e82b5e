// What the decoders of methods 1 to 4 need from whoever runs them: compressed bytes in,
// decoded bytes out. The decoders themselves never draw, allocate or touch files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kez {

// The sliding dictionary: a match reaches at most this far back, and decoded data leaves in
// pieces of this size.
inline constexpr uint32_t kDictionarySize = 26624;
// Compressed input is fetched in pieces of at most this size.
inline constexpr uint32_t kInputBufferSize = 2048;

// Work memory of one decoding run: one dictionary of history behind the output, several
// dictionaries of output decoded in one stretch, and room for the last match to run on past
// them. The caller provides it, so that the decoders never allocate. Four windows keep the
// buffer within the processor's second-level cache and make moving the history to the front
// (one dictionary's worth per four decoded) a small cost; the fuzzers' largest inputs reach
// that move.
inline constexpr uint32_t kDecoderWindows = 4;
inline constexpr size_t kDecoderSlack = 512;
inline constexpr size_t kDecoderWorkSize =
    size_t(kDictionarySize) * (1 + kDecoderWindows) + kDecoderSlack;

class DecoderIo {
 public:
  virtual ~DecoderIo() = default;
  // Fills buf with up to cap compressed bytes, already unscrambled. Returns the count, which
  // is 0 once the member's data is used up (the decoder then reads zero bits).
  virtual size_t Refill(uint8_t* buf, size_t cap) = 0;
  // Takes the next n decoded bytes: a whole dictionary's worth, kDictionarySize bytes, except
  // for the last piece, which may be shorter (also empty). The bytes stay valid only during
  // the call. Returns 0 to go on; any other value ends decoding and is returned by the
  // decoder, and nothing decoded after that piece is handed out.
  virtual int Flush(const uint8_t* data, size_t n) = 0;
};

// Which build of a decoding loop runs: the fastest that the processor allows (chosen at run
// time), or the plain one that runs anywhere, which the tests also hold to the same bytes.
enum class DecoderBuild { kFastest, kPlain };

// Returned by a decoder for a stored code table that cannot be valid.
inline constexpr int kDecodeBadTable = -1;

}  // namespace kez

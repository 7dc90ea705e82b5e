// Decoder of method 4: LZ77 over a 26,624-byte dictionary with fixed unary-prefixed codes.
#pragma once

#include <cstdint>

#include "codec/decoder_io.h"

namespace kez {

// Decodes until original_size bytes have been produced and flushed. work holds
// kDecoderWorkSize bytes of any content: every run starts from the same all-zero dictionary.
// Returns 0 or the first non-zero Flush result.
int Method4Decode(DecoderIo& io, uint32_t original_size, uint8_t* work,
                  DecoderBuild build = DecoderBuild::kFastest);

}  // namespace kez

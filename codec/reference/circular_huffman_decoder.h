// The first decoder of methods 1 to 3, decoding inside the circular dictionary: the model
// that the fast decoder is held to by the tests and fuzzers. No program links it.
#pragma once

#include <cstdint>

#include "codec/decoder_io.h"

namespace kez {

// Decodes until original_size bytes have been produced and flushed. dictionary holds
// kDictionarySize bytes; the decoder clears it first, so that the output never depends on
// what the memory held. Returns 0, the first non-zero Flush result, or kDecodeBadTable.
int CircularHuffmanDecode(DecoderIo& io, uint32_t original_size, uint8_t* dictionary);

}  // namespace kez

// A decoder of methods 1 to 3 written for size: the modules and the stub carry it in front of
// every self-extracting archive, where the codec's decoder (built for speed, with wide
// lookup tables and unrolled paths) would cost three times the bytes. It decodes the same
// streams to the same bytes, refuses the same impossible tables, and treats broken data the
// same way (tests compare the two on valid and on random streams).
#pragma once

#include <cstdint>

#include "codec/decoder_io.h"

namespace sfx {

// As kez::HuffmanDecode: decodes until original_size bytes are flushed through the
// dictionary of kez::kDictionarySize bytes. Returns 0, the first non-zero Flush result, or
// kez::kDecodeBadTable.
int SmallHuffmanDecode(kez::DecoderIo& io, uint32_t original_size, uint8_t* dictionary);

}  // namespace sfx

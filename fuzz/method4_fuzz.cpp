// Hostile streams against the decoder of method 4.
#include <cstdint>
#include <cstdlib>

#include "codec/method4_decoder.h"
#include "fuzz/fuzz_decoder_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kez::fuzz::FuzzDecoderIo io(data, size);
  // Method 4 has no tables to refuse: every stream decodes to the original size.
  if (kez::Method4Decode(io, io.original_size(), io.dictionary()) != 0) std::abort();
  io.CheckComplete();
  return 0;
}

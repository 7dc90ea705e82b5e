// Hostile streams against the decoder of method 4, which must stay inside its work memory
// and agree on every stream with the circular decoder it replaced: the same bytes in the
// same pieces. Method 4 has no tables to refuse: every stream decodes to the original size.
#include <cstdint>
#include <cstdlib>

#include "codec/method4_decoder.h"
#include "codec/reference/circular_method4_decoder.h"
#include "fuzz/fuzz_decoder_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kez;
  const fuzz::FuzzInput in = fuzz::ParseFuzzInput(data, size);
  uint8_t* work = fuzz::FuzzWork(in.junk);
  fuzz::FuzzDecoderIo fast(in, work, kDecoderWorkSize);
  if (Method4Decode(fast, in.original_size, work, in.build) != 0) std::abort();
  fast.CheckComplete();

  uint8_t* dictionary = fuzz::FuzzDictionary(in.junk);
  fuzz::FuzzDecoderIo circular(in, dictionary, kDictionarySize);
  if (CircularMethod4Decode(circular, in.original_size, dictionary) != 0) std::abort();
  if (fast.flushed() != circular.flushed() || fast.flush_sizes() != circular.flush_sizes())
    std::abort();
  return 0;
}

// Hostile streams against the decoder of methods 1 to 3, which must stay inside its tables
// and dictionary and agree with the slow reference decoder on every stream.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codec/huffman_decoder.h"
#include "fuzz/fuzz_decoder_io.h"
#include "tests/support/reference_huffman_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kez::fuzz::FuzzDecoderIo io(data, size);
  int rc = kez::HuffmanDecode(io, io.original_size(), io.dictionary());
  if (rc != 0 && rc != kez::kDecodeBadTable) std::abort();
  if (rc == 0) io.CheckComplete();

  kez::testing::ReferenceHuffmanDecoder reference(io.stream(), io.stream_size());
  std::string expected;
  size_t expected_flushes = 0;
  if (reference.Decode(io.original_size(), &expected, &expected_flushes) != rc) std::abort();
  if (io.flushed() != expected || io.flush_count() != expected_flushes) std::abort();
  return 0;
}

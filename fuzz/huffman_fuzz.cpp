// Hostile streams against the decoder of methods 1 to 3, which must stay inside its tables
// and work memory and agree on every stream with the circular decoder it replaced, with
// the slow reference decoder and with the modules' small decoder: the same result, the same
// bytes, the same pieces.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codec/huffman_decoder.h"
#include "codec/reference/circular_huffman_decoder.h"
#include "fuzz/fuzz_decoder_io.h"
#include "sfx/small_decoder.h"
#include "tests/support/reference_huffman_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kez;
  const fuzz::FuzzInput in = fuzz::ParseFuzzInput(data, size);
  uint8_t* work = fuzz::FuzzWork(in.junk);
  fuzz::FuzzDecoderIo fast(in, work, kDecoderWorkSize);
  const int rc = HuffmanDecode(fast, in.original_size, work, in.build);
  if (rc != 0 && rc != kDecodeBadTable) std::abort();
  if (rc == 0) fast.CheckComplete();

  uint8_t* dictionary = fuzz::FuzzDictionary(in.junk);
  fuzz::FuzzDecoderIo circular(in, dictionary, kDictionarySize);
  if (CircularHuffmanDecode(circular, in.original_size, dictionary) != rc) std::abort();
  if (fast.flushed() != circular.flushed() || fast.flush_sizes() != circular.flush_sizes())
    std::abort();

  testing::ReferenceHuffmanDecoder reference(in.stream, in.stream_size);
  std::string expected;
  size_t expected_flushes = 0;
  if (reference.Decode(in.original_size, &expected, &expected_flushes) != rc) std::abort();
  if (fast.flushed() != expected || fast.flush_sizes().size() != expected_flushes) std::abort();

  // The modules' decoder starts from the zero dictionary its program holds.
  uint8_t* zeroed = fuzz::FuzzDictionary(0);
  fuzz::FuzzDecoderIo small(in, zeroed, kDictionarySize);
  if (sfx::SmallHuffmanDecode(small, in.original_size, zeroed) != rc) std::abort();
  if (small.flushed() != fast.flushed() || small.flush_sizes() != fast.flush_sizes()) std::abort();
  return 0;
}

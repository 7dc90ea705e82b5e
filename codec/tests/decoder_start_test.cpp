// Every decoding run starts from the same dictionary, all zero, whatever its memory held:
// a first match that reaches back before the first byte reads zeros.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/huffman_decoder.h"
#include "codec/method4_decoder.h"
#include "codec/reference/circular_huffman_decoder.h"
#include "codec/reference/circular_method4_decoder.h"
#include "tests/support/bit_stream.h"
#include "tests/support/memory_decoder_io.h"

namespace kez {
namespace {

using testing::BitWriter;
using testing::MemoryDecoderIo;

struct StartCase {
  const char* name;
  testing::DecodeFunction decode;
  std::vector<uint8_t> stream;
  uint32_t original_size;
  std::string expected;
};

std::vector<StartCase> Cases() {
  // Methods 1 to 3: one block of one symbol, 300 (a match of 47), whose distance code is the
  // single value 0: 47 bytes from one byte back.
  BitWriter m1;
  m1.Put(1, 16).Put(0, 5).Put(0, 5).Put(0, 9).Put(300, 9).Put(0, 5).Put(0, 5);
  // Method 4: 4 bytes from 26,000 bytes back, then the literal 'Z'.
  BitWriter m4;
  m4.Bits("10 1").Bits("1110").Put(26000 - 1 - 3584, 12).Bits("0").Put('Z', 8);
  const std::string m1_out(47, '\0'), m4_out = std::string(4, '\0') + "Z";
  auto fast1 = [](DecoderIo& io, uint32_t n, uint8_t* w) { return HuffmanDecode(io, n, w); };
  auto fast4 = [](DecoderIo& io, uint32_t n, uint8_t* w) { return Method4Decode(io, n, w); };
  return {
      {"methods 1 to 3", fast1, m1.bytes(), 47, m1_out},
      {"methods 1 to 3, circular", CircularHuffmanDecode, m1.bytes(), 47, m1_out},
      {"method 4", fast4, m4.bytes(), 5, m4_out},
      {"method 4, circular", CircularMethod4Decode, m4.bytes(), 5, m4_out}};
}

TEST(DecoderStart, FirstMatchReadsZerosWhateverTheMemoryHeld) {
  for (const StartCase& c : Cases()) {
    for (uint8_t junk : {0x00, 0xA5, 0xFF}) {
      SCOPED_TRACE(std::string(c.name) + ", memory filled with " + std::to_string(junk));
      MemoryDecoderIo io(c.stream);
      std::vector<uint8_t> dictionary(kDecoderWorkSize, junk);
      ASSERT_EQ(c.decode(io, c.original_size, dictionary.data()), 0);
      EXPECT_EQ(io.output, c.expected);
    }
  }
}

}  // namespace
}  // namespace kez

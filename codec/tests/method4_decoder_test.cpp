// The decoder of method 4: hand-made streams, a flush result that stops it, and random
// streams decoded as the reference decoder decodes them, in both builds.
#include "codec/method4_decoder.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/reference/circular_method4_decoder.h"
#include "tests/support/bit_stream.h"
#include "tests/support/dictionary_model.h"
#include "tests/support/memory_decoder_io.h"

namespace kez {
namespace {

using testing::BitWriter;
using testing::DecoderRun;
using testing::DictionaryModel;
using testing::MemoryDecoderIo;
using testing::RunDecoder;

// Writes a method 4 stream and keeps the bytes it should decode to.
struct Method4Stream {
  // A literal is a 0 bit and then the byte's eight bits. A match starts with a 1 bit, which is how
  // the two are told apart.
  Method4Stream& Literal(uint8_t byte) {
    bits.Put(0, 1).Put(byte, 8);
    model.Literal(byte);
    return *this;
  }
  // length 3 to 256, distance 0 to 15,871.
  Method4Stream& Match(unsigned length, uint32_t distance) {
    // Length 3 gives value 1, so k is at least 1 and the match opens with a 1 bit. Length 2 would
    // give k = 0 and write a lone 0, the mark of a literal. Length 10 gives value 8 and k = 3:
    // bits 111, 0, then 8 - 7 = 1 in three bits.
    unsigned value = length - 2;
    unsigned k = unsigned(std::bit_width(value + 1)) - 1;  // value in 2^k - 1 .. 2^(k+1) - 2
    bits.Ones(k);
    // Length 256 gives value 254 and k = 7, the longest run, so seven 1 bits need no 0 to end
    // them.
    if (k < 7) bits.Put(0, 1);
    bits.Put(value - ((1u << k) - 1), k);
    // From here k is the distance's range. Range k starts at 512 * (2^k - 1) and holds 2^(9 + k)
    // distances, so distance 1,536 gives k = 2 and an offset of 0 in 11 bits.
    k = 0;
    while (k < 4 && distance >= 512 * ((2u << k) - 1)) ++k;
    bits.Ones(k);
    if (k < 4) bits.Put(0, 1);
    bits.Put(distance - 512 * ((1u << k) - 1), 9 + k);
    model.Match(length, distance);
    return *this;
  }

  // Bits put here directly leave the model unchanged, so such a case must state its expected
  // output or call the model itself.
  BitWriter bits;
  DictionaryModel model;
};

int Fastest(DecoderIo& io, uint32_t size, uint8_t* work) { return Method4Decode(io, size, work); }
int Plain(DecoderIo& io, uint32_t size, uint8_t* work) {
  return Method4Decode(io, size, work, DecoderBuild::kPlain);
}

DecoderRun Decode(const std::vector<uint8_t>& stream, uint32_t original_size,
                  size_t piece = kInputBufferSize) {
  return testing::RunBothDecoders(Fastest, Plain, CircularMethod4Decode, stream, original_size,
                                  piece);
}

std::string Repeat(char ch, size_t n) { return std::string(n, ch); }

// An original_size of 0 takes the size of the expected output, and empty flushes leave the flush
// sizes unchecked.
struct Case {
  const char* name;
  std::function<void(Method4Stream&)> write;
  uint32_t original_size;
  std::string expected;  // empty: what the stream's model says
  std::vector<size_t> flushes;
};

const Case kCases[] = {
    {"0 and the eight bits of 41h are the literal A",
     [](Method4Stream& s) { s.bits.Bits("0 01000001"); },
     1,
     "A",
     {1}},
    {"length value 2 with distance 0 after a literal repeats it four times",
     [](Method4Stream& s) { s.bits.Bits("0 01000001  10 1  0 000000000"); },
     5,
     "AAAAA",
     {5}},
    {"seven 1 bits are followed directly by seven bits: length value 127 + b",
     [](Method4Stream& s) { s.bits.Bits("0 01000001  1111111 0000101  0 000000000  0 01000010"); },
     136,
     Repeat('A', 135) + "B",
     {136}},
    {"four 1 bits are followed directly by thirteen bits: distances 7,680 to 15,871",
     [](Method4Stream& s) {
       // 16,000 literals put even distance 15,871 inside written output. The bytes repeat only
       // every 251 positions, so a slightly wrong distance copies different bytes.
       for (int i = 0; i < 16000; ++i) s.Literal(uint8_t(i * 7 % 251));
       s.bits.Bits("10 0  1111").Put(0, 13);
       s.model.Match(3, 7680);
       s.bits.Bits("10 0  1111").Put(8191, 13);
       s.model.Match(3, 15871);
     },
     16006,
     "",
     {16006}},
    {"every length and distance range",
     [](Method4Stream& s) {
       // The lengths and distances below sit mostly at the edges of their ranges. With only 300
       // literals written, the first matches at distance 512 and beyond reach back before the
       // start of the output.
       for (int i = 0; i < 300; ++i) s.Literal(uint8_t(i));
       for (unsigned length : {3u, 4u, 5u, 8u, 9u, 16u, 17u, 128u, 129u, 130u, 255u, 256u})
         for (uint32_t distance : {0u, 1u, 511u, 512u, 1535u, 1536u, 3583u, 3584u, 7679u})
           s.Match(length, distance);
     },
     0,
     "",
     {}},
    {"a match reaching back past position 0 takes the end of the dictionary",
     [](Method4Stream& s) {
       for (int i = 0; i < 26622; ++i) s.Literal('a');
       s.Literal('b').Literal('c').Match(4, 1);
     },
     26628,
     Repeat('a', 26622) + "bc" + "bcbc",
     {26624, 4}},
    {"a member of exactly one dictionary",
     [](Method4Stream& s) {
       // The size is reached just as the dictionary fills, so a full flush is followed by an empty
       // one.
       s.Literal('x');
       for (int i = 0; i < 103; ++i) s.Match(256, 0);
       s.Match(255, 0);  // 1 + 103 * 256 + 255 = 26,624
     },
     26624,
     Repeat('x', 26624),
     {26624, 0}},
    {"a match may run past the original size",
     [](Method4Stream& s) { s.Literal('A').Match(10, 0); },
     3,
     Repeat('A', 11),
     {11}},
    {"a literal after the last one before the original size is not decoded",
     [](Method4Stream& s) { s.Literal('A').Literal('B'); },
     1,
     "A",
     {1}},
    {"two literals across the end of a window",
     [](Method4Stream& s) {
       // y takes the last position of the dictionary, 26,623, and z the first one after the flush.
       s.Literal('x');
       for (int i = 0; i < 103; ++i) s.Match(256, 0);
       s.Match(254, 0);  // 1 + 103 * 256 + 254 = 26,623
       s.Literal('y').Literal('z');
     },
     26625,
     Repeat('x', 26623) + "yz",
     {26624, 1}},
    {"an empty member", [](Method4Stream&) {}, 0, "", {0}},
    {"input ending early reads as zero bits",
     [](Method4Stream& s) { s.bits.Bits("0 01000001  0 1"); },
     4,
     std::string("A\x80\0\0", 4),
     {4}},
};

TEST(Method4Decoder, DecodesHandMadeStreams) {
  for (const Case& c : kCases) {
    Method4Stream s;
    c.write(s);
    std::string expected = c.expected.empty() ? s.model.output : c.expected;
    uint32_t size = c.original_size ? c.original_size : uint32_t(expected.size());
    for (size_t piece : {size_t(kInputBufferSize), size_t(1), size_t(7)}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      DecoderRun d = Decode(s.bits.bytes(), size, piece);
      EXPECT_EQ(d.result, 0);
      EXPECT_EQ(d.io.output.size(), expected.size());
      EXPECT_TRUE(d.io.output == expected);
      if (!c.flushes.empty()) {
        EXPECT_EQ(d.io.flush_sizes, c.flushes);
      }
    }
  }
}

// The full output of 76,801 bytes would take three flushes; a single recorded size shows that
// decoding ended at the first.
TEST(Method4Decoder, NonZeroFlushStopsAtOnce) {
  Method4Stream s;
  s.Literal('A');
  for (int i = 0; i < 300; ++i) s.Match(256, 0);
  MemoryDecoderIo io(s.bits.bytes());
  io.fail_flush = 1;
  io.fail_result = 2;
  std::vector<uint8_t> dictionary(kDecoderWorkSize);
  EXPECT_EQ(Method4Decode(io, 1 + 300 * 256, dictionary.data()), 2);
  EXPECT_EQ(io.flush_sizes, (std::vector<size_t>{26624}));
}

// Random literals and matches against the byte-by-byte model: the block copies, their
// overlaps and wrapping, and flushing in the middle of a match.
TEST(Method4Decoder, RandomStreamsMatchTheModel) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Method4Stream s;
    unsigned last_match = 0;
    for (int i = 0; i < 4000; ++i) {
      if (rng() % 3 == 0) {
        s.Literal(uint8_t(rng()));
        last_match = 0;
        continue;
      }
      unsigned length = 3 + rng() % 254;
      // Half the distances are below 16, so that many matches overlap their own output; the rest
      // cover the whole range up to 15,871.
      uint32_t distance = rng() % 2 ? rng() % 16 : rng() % 15872;
      s.Match(length, distance);
      last_match = length;
    }
    // The cut is always shorter than the last match, so that match still starts before the size
    // and is decoded whole. With a last match of 10 bytes and 100 bytes of output, the size is 91
    // to 100 and the output stays 100.
    uint32_t size = uint32_t(s.model.output.size()) - (last_match ? rng() % last_match : 0);
    DecoderRun d = Decode(s.bits.bytes(), size);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.io.output.size(), s.model.output.size());
    EXPECT_TRUE(d.io.output == s.model.output);
    // Only the last flush may be short. Writing i + 1 on the left avoids the unsigned wrap that
    // size() - 1 would have on an empty list.
    for (size_t i = 0; i + 1 < d.io.flush_sizes.size(); ++i)
      EXPECT_EQ(d.io.flush_sizes[i], kDictionarySize);
  }
}

}  // namespace
}  // namespace kez

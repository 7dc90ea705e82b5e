// The encoders of methods 1 to 4 through the real decoders: every input comes back byte for
// byte, text and runs really shrink, and the block and code layers hold their limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/bit_writer.h"
#include "codec/decoder_io.h"
#include "codec/huffman_block.h"
#include "codec/huffman_code.h"
#include "codec/huffman_decoder.h"
#include "codec/huffman_encoder.h"
#include "codec/lz_match_finder.h"
#include "codec/method4_decoder.h"
#include "codec/method4_encoder.h"
#include "tests/support/memory_decoder_io.h"

namespace kez {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::MemoryDecoderIo;

Bytes Encode(const Bytes& data, int method) {
  return method == 4 ? Method4Encode(data) : HuffmanEncode(data, method);
}

// Decodes size bytes; the decoder must finish without error and produce exactly them.
::testing::AssertionResult RoundTrips(const Bytes& data, const Bytes& packed, int method) {
  MemoryDecoderIo io(packed);
  Bytes dictionary(kDecoderWorkSize);
  int rc = method == 4 ? Method4Decode(io, uint32_t(data.size()), dictionary.data())
                       : HuffmanDecode(io, uint32_t(data.size()), dictionary.data());
  if (rc != 0) return ::testing::AssertionFailure() << "decoder returned " << rc;
  if (io.output.size() != data.size())
    return ::testing::AssertionFailure()
           << "decoded " << io.output.size() << " bytes of " << data.size();
  auto diff = std::mismatch(data.begin(), data.end(), io.output.begin(),
                            [](uint8_t a, char b) { return a == uint8_t(b); });
  if (diff.first != data.end())
    return ::testing::AssertionFailure() << "first wrong byte at " << (diff.first - data.begin());
  return ::testing::AssertionSuccess();
}

// ---- reproducible inputs ----

Bytes RandomBytes(size_t size, uint32_t seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (uint8_t& b : out) b = uint8_t(rng() % alphabet);
  return out;
}

// Words with a skewed choice, sentences and lines, much like prose.
Bytes Text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with",
      "be", "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but",
      "have", "an", "had", "they", "you", "were", "their", "one", "all", "we", "can", "her",
      "has", "there", "been", "if", "more", "when", "will", "would", "who", "so", "no",
      "archive", "member", "volume", "header", "window", "program", "viewer", "extract",
      "compressed", "original", "dictionary", "directory", "licence", "software", "warranty",
      "distribute", "modify", "copyright", "permission", "notice", "conditions", "source",
      "binary", "without", "including", "limitation", "merchantability", "fitness",
      "particular", "purpose", "damages", "liability", "contract", "otherwise", "arising"};
  constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
  std::mt19937 rng(seed);
  std::string out;
  size_t line = 0;
  bool capital = true;
  while (out.size() < size) {
    // Squaring a uniform number favours the first, short words, as prose does.
    double u = double(rng()) / 4294967296.0;
    std::string word = kWords[size_t(u * u * kCount)];
    if (capital) word[0] = char(word[0] - 'a' + 'A');
    capital = false;
    out += word;
    line += word.size() + 1;
    unsigned r = rng() % 16;
    if (r == 0) {
      out += ".";
      capital = true;
    } else if (r == 1) {
      out += ",";
    }
    if (line > 70) {
      out += "\n";
      line = 0;
    } else {
      out += " ";
    }
  }
  out.resize(size);
  return Bytes(out.begin(), out.end());
}

// Runs of one byte, of random lengths up to twice the longest match.
Bytes Runs(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) out.insert(out.end(), 1 + rng() % 512, uint8_t(rng()));
  out.resize(size);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A block of random bytes and the same block again, distance bytes after its start.
Bytes RepeatAt(size_t distance, uint32_t seed) {
  Bytes first = RandomBytes(distance, seed);
  return Concat({first, first});
}

// Bytes in which no three consecutive bytes occur twice: a maximal-length 24-bit shift
// register read 8 bits at a time, so that every three bytes are a different 24-bit state.
// No encoder can find a match, so every byte is one literal symbol.
Bytes WithoutMatches(size_t size) {
  uint32_t state = 1;
  Bytes out(size);
  for (uint8_t& b : out) {
    for (int i = 0; i < 8; ++i) {
      // x^24 + x^23 + x^22 + x^17 + 1
      uint32_t bit = ((state >> 23) ^ (state >> 22) ^ (state >> 21) ^ (state >> 16)) & 1;
      state = ((state << 1) | bit) & 0xFFFFFF;
    }
    b = uint8_t(state);
  }
  return out;
}

bool HasRepeatedTriple(const Bytes& data) {
  std::vector<bool> seen(1u << 24);
  for (size_t i = 0; i + 3 <= data.size(); ++i) {
    uint32_t t = uint32_t(data[i]) << 16 | data[i + 1] << 8 | data[i + 2];
    if (seen[t]) return true;
    seen[t] = true;
  }
  return false;
}

struct Input {
  const char* name;
  std::function<Bytes()> make;
};

const Input kInputs[] = {
    {"empty", [] { return Bytes{}; }},
    {"one byte", [] { return Bytes{0x41}; }},
    {"two bytes", [] { return Bytes{0x00, 0xFF}; }},
    {"three equal bytes", [] { return Bytes(3, 0x7E); }},
    {"one byte value, 1 MB", [] { return Bytes(1 << 20, 0x00); }},
    {"runs", [] { return Runs(300000, 1); }},
    {"random", [] { return RandomBytes(100000, 2); }},
    {"four-letter alphabet", [] { return RandomBytes(100000, 3, 4); }},
    {"text", [] { return Text(200000, 4); }},
    {"text of 26,623 bytes", [] { return Text(kDictionarySize - 1, 5); }},
    {"text of 26,624 bytes", [] { return Text(kDictionarySize, 6); }},
    {"text of 26,625 bytes", [] { return Text(kDictionarySize + 1, 7); }},
    {"text of 3 x 26,624 bytes", [] { return Text(3 * kDictionarySize, 8); }},
    {"repeat at the dictionary size", [] { return RepeatAt(kDictionarySize, 9); }},
    {"repeat just beyond the dictionary", [] { return RepeatAt(kDictionarySize + 1, 10); }},
    {"repeat at 15,872", [] { return RepeatAt(15872, 11); }},
    {"repeat at 15,873", [] { return RepeatAt(15873, 12); }},
    {"65,536 bytes without matches", [] { return WithoutMatches(65536); }},
    {"65,537 bytes without matches", [] { return WithoutMatches(65537); }},
};

TEST(EncoderRoundTrip, EveryMethodOnVariedInputs) {
  for (const Input& input : kInputs) {
    Bytes data = input.make();
    for (int method = 1; method <= 4; ++method) {
      SCOPED_TRACE(std::string(input.name) + ", method " + std::to_string(method));
      EXPECT_TRUE(RoundTrips(data, Encode(data, method), method));
    }
  }
}

TEST(EncoderRoundTrip, SeveralMegabytesOfMixedData) {
  // Many stretches and blocks, the window sliding over changing kinds of data.
  Bytes data = Concat({Text(1500000, 13), RandomBytes(400000, 14), Runs(600000, 15),
                       Text(700000, 16), RandomBytes(300000, 17, 16)});
  for (int method = 1; method <= 4; ++method)
    EXPECT_TRUE(RoundTrips(data, Encode(data, method), method)) << method;
}

TEST(EncoderRoundTrip, ManySmallInputs) {
  // Short inputs of every kind of structure exercise codes with few symbols, blocks with
  // no matches or nothing but matches, and matches near the end.
  for (uint32_t seed = 0; seed < 300; ++seed) {
    std::mt19937 rng(seed);
    size_t size = rng() % 3000;
    unsigned alphabet = 1 + rng() % (seed % 3 == 0 ? 3 : 256);
    Bytes data = seed % 5 == 0 ? Runs(size, seed) : RandomBytes(size, seed, alphabet);
    if (seed % 7 == 0)
      data = Concat({data, data, Bytes(data.begin(), data.begin() + data.size() / 2)});
    for (int method = 1; method <= 4; ++method) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", method " + std::to_string(method));
      ASSERT_TRUE(RoundTrips(data, Encode(data, method), method));
    }
  }
}

TEST(EncoderRoundTrip, EmptyInputNeedsNoBytes) {
  for (int method = 1; method <= 4; ++method) EXPECT_TRUE(Encode({}, method).empty()) << method;
}

double Ratio(const Bytes& data, int method) {
  return double(Encode(data, method).size()) / double(data.size());
}

TEST(EncoderRatio, TextShrinksAndTheMethodsKeepTheirOrder) {
  Bytes text = Text(400000, 20);
  double r1 = Ratio(text, 1), r2 = Ratio(text, 2), r3 = Ratio(text, 3), r4 = Ratio(text, 4);
  EXPECT_LT(r1, 0.45);
  EXPECT_LE(r1, r2);
  EXPECT_LE(r2, r3);
  EXPECT_LT(r3, r4);
  EXPECT_LT(r4, 0.60);
}

TEST(EncoderRatio, RunsShrinkToAlmostNothing) {
  Bytes run(100000, 'A');
  EXPECT_LT(Ratio(run, 4), 0.02);  // about three bytes per 256-byte match
  for (int method = 1; method <= 3; ++method) EXPECT_LT(Ratio(run, method), 0.001) << method;
}

TEST(EncoderRatio, MatchesReachExactlyAsFarAsTheDecoderCan) {
  // The second half of each input can only come from one match distance back: the whole
  // dictionary for methods 1 to 3, 15,872 bytes for method 4.
  Bytes far = RepeatAt(kDictionarySize, 30);
  for (int method = 1; method <= 3; ++method) EXPECT_LT(Ratio(far, method), 0.52) << method;
  EXPECT_GT(Ratio(far, 4), 1.0);
  EXPECT_LT(Ratio(RepeatAt(15872, 31), 4), 0.58);
}

TEST(EncoderRatio, RandomDataGrowsOnlyALittle) {
  Bytes random = RandomBytes(200000, 40);
  for (int method = 1; method <= 3; ++method) EXPECT_LT(Ratio(random, method), 1.002) << method;
  EXPECT_LT(Ratio(random, 4), 1.126);  // nine bits per literal
}

// Method 4 reads a piece after history from a short copy of the history and the piece's
// first 32 KB, then from the piece in place, and parses a long piece as two halves. Across
// those changes, and for histories shorter and longer than a match reaches, the stream must
// be the one of history and piece joined.
TEST(Method4Encoder, PieceAfterHistoryIsTheStreamOfBothJoined) {
  // The last three: pieces of 128 KB and more are parsed as two halves.
  const struct {
    size_t history, piece;
  } kCases[] = {{1, 100},        {5, 7},         {15872, 32768}, {15872, 32769},
                {15873, 40000},  {26624, 33100}, {3, 70000},     {26624, 5},
                {15872, 131071}, {3, 131072},    {26624, 250000}};
  // Text, then runs, whose matches of every length up to the longest run across the change.
  const Bytes source = Concat({Text(10000, 60), Runs(270000, 61)});
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.history) + " + " + std::to_string(c.piece));
    const Bytes joined(source.begin(), source.begin() + long(c.history + c.piece));
    const std::span<const uint8_t> all(joined);
    uint64_t bits_apart = 0, bits_joined = 0;
    const Bytes apart = Method4Encode(all.first(c.history), all.subspan(c.history), &bits_apart);
    EXPECT_EQ(apart, Method4Encode(joined, &bits_joined, c.history));
    EXPECT_EQ(bits_apart, bits_joined);
  }
}

// ---- blocks ----

Bytes WriteBlocks(const std::vector<std::vector<LzSymbol>>& blocks) {
  Bytes out;
  BitWriter bits(out);
  for (const auto& block : blocks) WriteBlock(bits, block);
  bits.Finish();
  return out;
}

Bytes Expand(const std::vector<std::vector<LzSymbol>>& blocks) {
  Bytes out;
  for (const auto& block : blocks)
    for (LzSymbol s : block) {
      if (s.code < 256) {
        out.push_back(uint8_t(s.code));
        continue;
      }
      for (uint32_t k = 0; k < SymbolLength(s); ++k)
        out.push_back(out[out.size() - s.distance - 1]);
    }
  return out;
}

std::vector<LzSymbol> Literals(const Bytes& bytes) {
  std::vector<LzSymbol> out;
  for (uint8_t b : bytes) out.push_back(LiteralSymbol(b));
  return out;
}

TEST(HuffmanBlock, FullBlockSendsItsSizeAsZero) {
  Bytes data = RandomBytes(65537, 50);
  std::vector<LzSymbol> all = Literals(data);
  std::vector<std::vector<LzSymbol>> blocks = {
      std::vector<LzSymbol>(all.begin(), all.begin() + 65536),
      std::vector<LzSymbol>(all.begin() + 65536, all.end())};
  Bytes packed = WriteBlocks(blocks);
  EXPECT_EQ(packed[0], 0);
  EXPECT_EQ(packed[1], 0);
  EXPECT_TRUE(RoundTrips(data, packed, 1));
}

TEST(EncoderBlocks, InputOfOneFullBlockIsOneBlock) {
  Bytes exact = WithoutMatches(65536);
  Bytes over = WithoutMatches(65537);
  ASSERT_FALSE(HasRepeatedTriple(over));  // every byte is a literal symbol
  for (int method = 1; method <= 3; ++method) {
    Bytes packed = Encode(exact, method);
    EXPECT_EQ(packed[0] << 8 | packed[1], 0) << method;  // 65,536 symbols
    packed = Encode(over, method);
    EXPECT_NE(packed[0] << 8 | packed[1], 0) << method;  // at most 65,536 in the first block
    EXPECT_TRUE(RoundTrips(over, packed, method)) << method;
  }
}

// Five literals once each and one forty times: in so small a block the table outweighs the
// coded symbols, and the code is reshaped to fewer distinct lengths than Huffman's.
std::vector<LzSymbol> FewRareLiterals() {
  std::vector<LzSymbol> out;
  for (char c : std::string("ABCDE")) out.push_back(LiteralSymbol(uint8_t(c)));
  out.insert(out.end(), 40, LiteralSymbol('a'));
  return out;
}

TEST(HuffmanBlock, TableCostReshapesAFullCodeInFrequencyOrder) {
  SymbolStats stats;
  stats.Add(FewRareLiterals());
  BlockCodes codes;
  BuildBlockCodes(stats, &codes);
  std::vector<uint8_t> huffman(kLiteralLengthSymbols);
  BuildCodeLengths(stats.literal_length, kMaxCodeBits, huffman);
  auto levels = [](std::span<const uint8_t> lengths) {
    std::vector<unsigned> count(kMaxCodeBits + 1, 0);
    for (uint8_t len : lengths) ++count[len];
    return count;
  };
  EXPECT_NE(levels(codes.literal_length), levels(huffman));
  uint64_t space = 0;
  for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) {
    EXPECT_EQ(codes.literal_length[s] != 0, stats.literal_length[s] != 0) << s;
    if (codes.literal_length[s] != 0)
      space += uint64_t(1) << (kMaxCodeBits - codes.literal_length[s]);
    for (unsigned t = 0; t < kLiteralLengthSymbols; ++t) {
      if (stats.literal_length[t] != 0 && stats.literal_length[s] > stats.literal_length[t]) {
        EXPECT_LE(codes.literal_length[s], codes.literal_length[t]) << s << " " << t;
      }
    }
  }
  EXPECT_EQ(space, uint64_t(1) << kMaxCodeBits);
}

TEST(HuffmanBlock, CodesOfOneSymbolAndUnusualShapesDecode) {
  struct Case {
    const char* name;
    std::vector<std::vector<LzSymbol>> blocks;
  };
  std::vector<LzSymbol> one_match = {LiteralSymbol('x'), MatchSymbol(256, 1)};
  std::vector<LzSymbol> one_distance = {LiteralSymbol('a'), LiteralSymbol('b'), MatchSymbol(5, 2),
                                        MatchSymbol(9, 2), MatchSymbol(3, 2)};
  std::vector<LzSymbol> every_symbol;
  for (unsigned c = 0; c < 256; ++c) every_symbol.push_back(LiteralSymbol(uint8_t(c)));
  for (unsigned len = kMinMatch; len <= kMaxMatch; ++len)
    every_symbol.push_back(MatchSymbol(len, 1 + (len * 97) % 256));
  // Frequencies in a Fibonacci series want codes far longer than 16 bits.
  std::vector<LzSymbol> steep;
  for (unsigned s = 0, a = 1, b = 1; s < 22; ++s, std::swap(a, b), b += a)
    steep.insert(steep.end(), a, LiteralSymbol(uint8_t('A' + s)));
  std::vector<LzSymbol> far_matches = Literals(RandomBytes(kDictionarySize, 51));
  for (uint32_t offset = 1; offset <= kDictionarySize; offset = offset * 3 + 1)
    far_matches.push_back(MatchSymbol(3 + offset % 254, offset));
  far_matches.push_back(MatchSymbol(256, kDictionarySize));
  std::vector<LzSymbol> reshaped = FewRareLiterals();

  const Case cases[] = {
      {"one literal value", {std::vector<LzSymbol>(1000, LiteralSymbol('z'))}},
      {"one literal, then the same match only",
       {{LiteralSymbol('q')}, std::vector<LzSymbol>(300, MatchSymbol(256, 1))}},
      {"two symbols, one match", {one_match}},
      {"one distance symbol", {one_distance}},
      {"every literal/length symbol", {every_symbol}},
      {"code lengths at the limit", {steep}},
      {"distances up to the dictionary size", {far_matches}},
      {"a code reshaped for its table", {reshaped}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = Expand(c.blocks);
    EXPECT_TRUE(RoundTrips(data, WriteBlocks(c.blocks), 1));
    // The parsers choose by the size a block would have: it must be the size it has.
    for (const auto& block : c.blocks) {
      Bytes out;
      BitWriter bits(out);
      WriteBlock(bits, block);
      SymbolStats stats;
      stats.Add(block);
      EXPECT_EQ(bits.BitCount(), BlockBits(stats));
    }
  }
}

// ---- codes ----

TEST(HuffmanCode, LengthLimitKeepsTheCodeSpaceExactlyFull) {
  std::vector<uint32_t> freq;
  for (uint32_t a = 1, b = 1; freq.size() < 40; std::swap(a, b), b += a) freq.push_back(a);
  for (unsigned limit : {16u, 8u, 6u}) {
    std::vector<uint8_t> lengths(freq.size());
    EXPECT_EQ(BuildCodeLengths(freq, limit, lengths), 40u);
    uint64_t space = 0;
    for (uint8_t len : lengths) {
      ASSERT_GE(len, 1);
      ASSERT_LE(len, limit);
      space += uint64_t(1) << (32 - len);
    }
    EXPECT_EQ(space, uint64_t(1) << 32) << limit;
    // More frequent symbols never get longer codes.
    for (size_t s = 1; s < freq.size(); ++s) EXPECT_LE(lengths[s], lengths[s - 1]);
  }
}

TEST(HuffmanCode, OneOrNoUsedSymbolGetsNoLengths) {
  std::vector<uint8_t> lengths(5, 9);
  EXPECT_EQ(BuildCodeLengths(std::vector<uint32_t>{0, 0, 7, 0, 0}, 16, lengths), 1u);
  EXPECT_EQ(lengths, std::vector<uint8_t>(5, 0));
  EXPECT_EQ(BuildCodeLengths(std::vector<uint32_t>(5, 0), 16, lengths), 0u);
}

TEST(HuffmanCode, CanonicalCodesFollowLengthThenSymbol) {
  std::vector<uint8_t> lengths = {3, 1, 0, 3, 2};
  std::vector<uint16_t> codes(lengths.size());
  BuildCanonicalCodes(lengths, codes);
  EXPECT_EQ(codes[1], 0b0);
  EXPECT_EQ(codes[4], 0b10);
  EXPECT_EQ(codes[0], 0b110);
  EXPECT_EQ(codes[3], 0b111);
}

TEST(BitWriter, PacksFromTheTopBitAndPadsWithZeros) {
  Bytes out;
  BitWriter bits(out);
  bits.Put(0b101, 3);
  bits.PutOnes(6);
  bits.Put(0xABCDE, 20);
  bits.Put(0, 0);
  bits.Put(1, 1);
  EXPECT_EQ(bits.BitCount(), 30u);
  bits.Finish();
  // 101 111111 10101011110011011110 1 and two padding bits
  EXPECT_EQ(out, (Bytes{0b10111111, 0b11010101, 0b11100110, 0b11110100}));
}

}  // namespace
}  // namespace kez

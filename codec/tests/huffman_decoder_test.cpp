// The decoder of methods 1 to 3: hand-made streams, whole dictionaries flushed, a flush
// result that stops it, bad tables refused, and random streams decoded as the reference
// decoder decodes them, in the fastest build and the plain one.
#include "codec/huffman_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/reference/circular_huffman_decoder.h"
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

// Lengths of the used symbols of one code.
using Lengths = std::map<unsigned, unsigned>;

// A code as a block sends it: one value that takes no bits, or lengths. count, when larger,
// is the number of lengths sent (the ones past the used symbols are 0).
struct Code {
  int single = -1;
  Lengths lengths;
  unsigned count = 0;
};
Code Single(unsigned value) { return {int(value), {}, 0}; }
Code WithLengths(Lengths lengths, unsigned count = 0) { return {-1, std::move(lengths), count}; }
// A complete code over the symbols with lengths as equal as they can be.
Code Flat(std::vector<unsigned> symbols) {
  if (symbols.size() == 1) return Single(symbols[0]);
  unsigned bits = unsigned(std::bit_width(symbols.size() - 1));
  size_t shorter = (size_t(1) << bits) - symbols.size();
  Lengths lengths;
  for (size_t i = 0; i < symbols.size(); ++i) lengths[symbols[i]] = i < shorter ? bits - 1 : bits;
  return WithLengths(lengths);
}

struct BitCode {
  uint32_t value;
  unsigned length;
};

// The canonical code: shorter codes first, codes of one length in symbol order, the first
// code all zero bits.
std::map<unsigned, BitCode> CanonicalCodes(const Code& code) {
  std::vector<std::pair<unsigned, unsigned>> order;  // (length, symbol)
  for (auto [symbol, length] : code.lengths)
    if (length > 0) order.push_back({length, symbol});
  std::sort(order.begin(), order.end());
  std::map<unsigned, BitCode> codes;
  uint32_t next = 0;
  unsigned previous = 0;
  for (auto [length, symbol] : order) {
    next <<= length - previous;
    previous = length;
    codes[symbol] = {next++, length};
  }
  return codes;
}

// The code-length code most fixtures use: symbols 0 to 12 take 4 bits, 13 to 18 five.
Lengths DefaultCodeLengthCode() {
  Lengths lengths;
  for (unsigned s = 0; s < 19; ++s) lengths[s] = s < 13 ? 4 : 5;
  return lengths;
}

// Writes a stream of methods 1 to 3 and keeps the bytes it should decode to.
class HuffmanStream {
 public:
  // A whole block start: count symbols (0 for 65,536) and the three codes.
  HuffmanStream& Block(uint16_t count, const Code& literal_length, const Code& distance,
                       const Lengths& code_length = DefaultCodeLengthCode()) {
    bits.Put(count, 16);
    CodeLengthCode(code_length);
    LiteralLengthCode(literal_length);
    DistanceCode(distance);
    return *this;
  }
  void CodeLengthCode(const Lengths& lengths) {
    Code code = WithLengths(lengths);
    SmallCode(code, true);
    code_length_codes_ = CanonicalCodes(code);
  }
  void LiteralLengthCode(const Code& code) {
    literal_length_codes_ = CanonicalCodes(code);
    if (code.single >= 0) {
      bits.Put(0, 9).Put(unsigned(code.single), 9);
      return;
    }
    unsigned n = Count(code);
    bits.Put(n, 9);
    for (unsigned i = 0; i < n;) {
      unsigned length = LengthOf(code, i);
      if (length > 0) {
        CodeLengthSymbol(length + 2);
        ++i;
        continue;
      }
      unsigned run = 0;
      while (i + run < n && LengthOf(code, i + run) == 0) ++run;
      if (run >= 20) {
        run = std::min(run, 531u);
        CodeLengthSymbol(2);
        bits.Put(run - 20, 9);
      } else if (run >= 3) {
        run = std::min(run, 18u);
        CodeLengthSymbol(1);
        bits.Put(run - 3, 4);
      } else {
        run = 1;
        CodeLengthSymbol(0);
      }
      i += run;
    }
  }
  void DistanceCode(const Code& code) {
    distance_codes_ = CanonicalCodes(code);
    SmallCode(code, false);
  }
  void CodeLengthSymbol(unsigned symbol) { Put(code_length_codes_, symbol); }

  HuffmanStream& Literal(uint8_t byte) {
    Put(literal_length_codes_, byte);
    model.Literal(byte);
    return *this;
  }
  HuffmanStream& Match(unsigned length, uint32_t distance) {
    Put(literal_length_codes_, length + 253);
    unsigned j = unsigned(std::bit_width(distance));
    Put(distance_codes_, j);
    if (j > 1) bits.Put(distance - (1u << (j - 1)), j - 1);
    model.Match(length, distance);
    return *this;
  }

  BitWriter bits;
  DictionaryModel model;

 private:
  static unsigned Count(const Code& code) {
    unsigned used = code.lengths.empty() ? 0 : code.lengths.rbegin()->first + 1;
    return std::max(used, code.count);
  }
  static unsigned LengthOf(const Code& code, unsigned symbol) {
    auto it = code.lengths.find(symbol);
    return it == code.lengths.end() ? 0 : it->second;
  }
  // A symbol of a code with one value (or none) takes no bits.
  void Put(const std::map<unsigned, BitCode>& codes, unsigned symbol) {
    if (codes.empty()) return;
    const BitCode& c = codes.at(symbol);
    bits.Put(c.value, c.length);
  }
  void SmallLength(unsigned length) {
    if (length < 7) {
      bits.Put(length, 3);
    } else {
      bits.Put(7, 3).Ones(length - 7).Put(0, 1);
    }
  }
  // The code-length or distance code: 5-bit count, 3-bit lengths, and for the code-length
  // code a 2-bit run of zero lengths after the third.
  void SmallCode(const Code& code, bool zero_run) {
    if (code.single >= 0) {
      bits.Put(0, 5).Put(unsigned(code.single), 5);
      return;
    }
    unsigned n = Count(code);
    bits.Put(n, 5);
    for (unsigned i = 0; i < n;) {
      SmallLength(LengthOf(code, i++));
      if (zero_run && i == 3) {
        unsigned run = 0;
        while (run < 3 && i + run < n && LengthOf(code, i + run) == 0) ++run;
        bits.Put(run, 2);
        i += run;
      }
    }
  }

  std::map<unsigned, BitCode> code_length_codes_, literal_length_codes_, distance_codes_;
};

int Fastest(DecoderIo& io, uint32_t size, uint8_t* work) { return HuffmanDecode(io, size, work); }
int Plain(DecoderIo& io, uint32_t size, uint8_t* work) {
  return HuffmanDecode(io, size, work, DecoderBuild::kPlain);
}

DecoderRun Decode(const std::vector<uint8_t>& stream, uint32_t original_size,
                  size_t piece = kInputBufferSize) {
  return testing::RunBothDecoders(Fastest, Plain, CircularHuffmanDecode, stream, original_size,
                                  piece);
}

// Every flush but the last hands out the whole dictionary.
void ExpectWholeDictionaryFlushes(const MemoryDecoderIo& io) {
  ASSERT_FALSE(io.flush_sizes.empty());
  for (size_t i = 0; i + 1 < io.flush_sizes.size(); ++i)
    EXPECT_EQ(io.flush_sizes[i], kDictionarySize) << "flush " << i;
  EXPECT_LT(io.flush_sizes.back(), kDictionarySize + 1);
}

struct GoodCase {
  const char* name;
  std::function<void(HuffmanStream&)> write;
  uint32_t original_size;
  std::string expected;  // empty: what the stream's model says
};

std::string Repeat(char ch, size_t n) { return std::string(n, ch); }

const GoodCase kGoodCases[] = {
    {"single literal/length value takes no bits",
     [](HuffmanStream& s) {
       s.Block(3, Single('A'), Single(0));
       s.Block(2, Single('B'), Single(0));
     },
     5, "AAABB"},
    {"single code-length value gives every literal/length its length",
     [](HuffmanStream& s) {
       s.bits.Put(3, 16).Put(0, 5).Put(4, 5);  // code-length symbol 4 (length 2), no bits
       s.bits.Put(4, 9);                        // bytes 0 to 3, codes 00 01 10 11
       s.bits.Put(0, 5).Put(0, 5);
       s.bits.Bits("11 00 10");
     },
     3, std::string("\3\0\2", 3)},
    {"lengths 1, 2, 3, 3 are the codes 0, 10, 110, 111",
     [](HuffmanStream& s) {
       s.Block(4, WithLengths({{'A', 1}, {'B', 2}, {'C', 3}, {'D', 3}}), Single(0));
       s.bits.Bits("111 0 10 110");
     },
     4, "DABC"},
    {"zero run of the code-length code after its third length",
     [](HuffmanStream& s) {
       Lengths code_length;  // symbols 3 and 4 unused, sent as a run of two zero lengths
       for (unsigned sym : {0u, 1u, 2u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u})
         code_length[sym] = 4;
       code_length[17] = code_length[18] = 5;
       s.Block(3, Flat({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}), Single(0), code_length);
       s.Literal('h').Literal('a').Literal('g');
     },
     3, "hag"},
    {"block size field 0 stands for 65,536 symbols",
     [](HuffmanStream& s) {
       s.Block(0, Single('A'), Single(0));
       s.Block(1, Single('B'), Single(0));
     },
     65537, Repeat('A', 65536) + "B"},
    {"distance 0 repeats the last byte",
     [](HuffmanStream& s) {
       s.Block(2, Flat({'A', 509}), Single(0));
       s.Literal('A').Match(256, 0);
     },
     257, Repeat('A', 257)},
    {"a match overlapping its own output repeats a pattern",
     [](HuffmanStream& s) {
       s.Block(4, Flat({'a', 'b', 'c', 256 + 7}), Single(2));
       s.Literal('a').Literal('b').Literal('c').Match(10, 2);
     },
     13, "abcabcabcabca"},
    {"a match reaching back past position 0 takes the end of the dictionary",
     [](HuffmanStream& s) {
       s.Block(26622, Single('a'), Single(0));
       s.Block(2, Flat({'b', 'c'}), Single(0));
       s.Literal('b').Literal('c');
       s.Block(1, Single(256 + 1), Single(1));  // length 4, distance 1: from 26,622 on
     },
     26628, Repeat('a', 26622) + "bc" + "bcbc"},
    {"a member of exactly one dictionary",
     [](HuffmanStream& s) { s.Block(26624, Single('x'), Single(0)); }, 26624, Repeat('x', 26624)},
    {"an empty member", [](HuffmanStream&) {}, 0, ""},
    {"input ending early reads as zero bits",
     [](HuffmanStream& s) {
       s.Block(10, Flat({'A', 'B'}), Single(0));  // A is 0, B is 1
       s.Literal('B').Literal('B');
     },
     10, "BBAAAAAAAA"},
    {"input ending inside the block start reads as zero bits",
     [](HuffmanStream& s) { s.bits.Put(3, 16); },  // then single values 0 for every code
     3, std::string(3, '\0')},
    {"no input at all", [](HuffmanStream&) {}, 5, std::string(5, '\0')},
    {"a match may run past the original size",
     [](HuffmanStream& s) {
       s.Block(2, Flat({'A', 256 + 7}), Single(0));
       s.Literal('A').Match(10, 0);
     },
     3, Repeat('A', 11)},
    {"a distance beyond the dictionary wraps around it",
     [](HuffmanStream& s) {
       s.Block(1, Single('a'), Single(0));
       s.Block(6144, Single('b'), Single(0));
       s.Block(1, Single(256), Single(16));  // length 3, distance 32,768 = 26,624 + 6,144
       s.bits.Put(0, 15);
     },
     6148, "a" + Repeat('b', 6144) + "abb"},
    {"codes whose lengths are all zero read as symbol 0 without bits",
     [](HuffmanStream& s) {
       s.Block(1, Single('A'), Single(0));
       s.Block(2, WithLengths({}, 4), WithLengths({}, 3));
       s.Block(2, Flat({'B', 256}), WithLengths({}, 3));
       s.Literal('B').Match(3, 0);
     },
     7, std::string("A\0\0BBBB", 7)},
    {"a zero run may end exactly at the last literal/length",
     [](HuffmanStream& s) {
       s.Block(2, WithLengths({{'A', 1}, {'B', 1}}, 510), Single(0));
       s.Literal('B').Literal('A');
     },
     2, "BA"},
    {"codes longer than the lookup tables",
     [](HuffmanStream& s) {
       Lengths literal_length, distance;
       for (unsigned i = 0; i < 15; ++i) literal_length['a' + i] = i + 1;
       literal_length['p'] = literal_length[256] = 16;
       for (unsigned j = 0; j < 15; ++j) distance[j] = j + 1;
       distance[15] = distance[16] = 16;
       s.Block(40, WithLengths(literal_length), WithLengths(distance));
       for (char ch = 'a'; ch <= 'p'; ++ch) s.Literal(uint8_t(ch));
       for (unsigned j = 0; j <= 16; ++j)
         s.Match(3, j == 0 ? 0 : (1u << (j - 1)) + (0x5A5Au & ((1u << (j - 1)) - 1)));
       s.Literal('p').Literal('o').Literal('a').Literal('b');
     },
     16 + 17 * 3 + 4, ""},
    // A match whose code and the distance code after it fit the literal/length lookup is
    // decoded from that lookup alone; every pairing of lengths on both sides of its width.
    {"match and distance codes of every pair of lengths",
     [](HuffmanStream& s) {
       Lengths literal_length, distance;
       for (unsigned i = 0; i < 15; ++i) literal_length[256 + i] = i + 1;
       literal_length['p'] = literal_length['q'] = 16;
       for (unsigned j = 0; j < 15; ++j) distance[j] = j + 1;
       distance[15] = distance[16] = 16;
       s.Block(2 + 15 * 17, WithLengths(literal_length), WithLengths(distance));
       s.Literal('p').Literal('q');
       for (unsigned i = 0; i < 15; ++i)
         for (unsigned j = 0; j <= 16; ++j)
           s.Match(3 + i, j == 0 ? 0 : (1u << (j - 1)) + (0x2D2Du & ((1u << (j - 1)) - 1)));
     },
     2 + 17 * (15 * 3 + 15 * 14 / 2), ""},
};

TEST(HuffmanDecoder, DecodesHandMadeStreams) {
  for (const GoodCase& c : kGoodCases) {
    HuffmanStream s;
    c.write(s);
    std::string expected = c.expected.empty() ? s.model.output : c.expected;
    // The bit input must not depend on how the bytes arrive.
    for (size_t piece : {size_t(kInputBufferSize), size_t(1), size_t(7)}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      DecoderRun d = Decode(s.bits.bytes(), c.original_size, piece);
      EXPECT_EQ(d.result, 0);
      EXPECT_EQ(d.io.output.size(), expected.size());
      EXPECT_TRUE(d.io.output == expected);
      ExpectWholeDictionaryFlushes(d.io);
    }
  }
}

TEST(HuffmanDecoder, FlushesWholeDictionariesAndTheRest) {
  HuffmanStream s;
  s.Block(26624, Single('x'), Single(0));
  EXPECT_EQ(Decode(s.bits.bytes(), 26624).io.flush_sizes, (std::vector<size_t>{26624, 0}));
  EXPECT_EQ(Decode({}, 0).io.flush_sizes, (std::vector<size_t>{0}));

  // A match that crosses the end of the dictionary is flushed in its middle.
  HuffmanStream m;
  m.Block(1, Single('y'), Single(0));
  m.Block(267, Single(256 + 100), Single(0));  // 267 matches of 103 bytes
  DecoderRun d = Decode(m.bits.bytes(), 27502);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.io.flush_sizes, (std::vector<size_t>{26624, 878}));
  EXPECT_TRUE(d.io.output == Repeat('y', 27502));
}

TEST(HuffmanDecoder, NonZeroFlushStopsAtOnce) {
  HuffmanStream s;
  s.Block(0, Single('A'), Single(0));
  MemoryDecoderIo io(s.bits.bytes());
  io.fail_flush = 1;
  io.fail_result = 2;
  std::vector<uint8_t> dictionary(kDecoderWorkSize);
  EXPECT_EQ(HuffmanDecode(io, 60000, dictionary.data()), 2);
  EXPECT_EQ(io.flush_sizes, (std::vector<size_t>{26624}));

  // The result of the last flush is the decoder's.
  MemoryDecoderIo last(s.bits.bytes());
  last.fail_flush = 1;
  last.fail_result = 1;
  EXPECT_EQ(HuffmanDecode(last, 100, dictionary.data()), 1);
  EXPECT_EQ(last.flush_sizes, (std::vector<size_t>{100}));
}

// Code tables that cannot come from valid data end decoding before anything more is
// flushed.
TEST(HuffmanDecoder, RefusesBadTables) {
  auto with_code_length = [](const std::function<void(HuffmanStream&)>& rest) {
    return [rest](HuffmanStream& s) {
      s.bits.Put(1, 16);
      s.CodeLengthCode(DefaultCodeLengthCode());
      rest(s);
    };
  };
  auto with_literal_length = [with_code_length](const std::function<void(HuffmanStream&)>& rest) {
    return with_code_length([rest](HuffmanStream& s) {
      s.LiteralLengthCode(Flat({'A', 'B'}));
      rest(s);
    });
  };
  const struct {
    const char* name;
    std::function<void(HuffmanStream&)> write;
  } cases[] = {
      {"code-length count 20", [](HuffmanStream& s) { s.bits.Put(1, 16).Put(20, 5); }},
      {"code-length single value 19",
       [](HuffmanStream& s) { s.bits.Put(1, 16).Put(0, 5).Put(19, 5); }},
      {"code-length lengths 1, 1, 1",
       [](HuffmanStream& s) {
         s.Block(1, Single('A'), Single(0), {{0, 1}, {1, 1}, {2, 1}});
       }},
      {"code-length length 17",
       [](HuffmanStream& s) { s.bits.Put(1, 16).Put(1, 5).Put(7, 3).Ones(10).Put(0, 1); }},
      {"literal/length count 511", with_code_length([](HuffmanStream& s) { s.bits.Put(511, 9); })},
      {"literal/length single value 510",
       with_code_length([](HuffmanStream& s) { s.bits.Put(0, 9).Put(510, 9); })},
      {"literal/length lengths 1, 1, 1", with_code_length([](HuffmanStream& s) {
         s.LiteralLengthCode(WithLengths({{0, 1}, {1, 1}, {2, 1}}));
       })},
      {"literal/length lengths 1, 1, 1, 1 (twice the code space)",
       with_code_length([](HuffmanStream& s) {
         s.LiteralLengthCode(WithLengths({{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
       })},
      {"literal/length lengths 1, 2 (code space not filled)",
       with_code_length([](HuffmanStream& s) {
         s.LiteralLengthCode(WithLengths({{0, 1}, {1, 2}}));
       })},
      {"zero run beyond the 510th literal/length", with_code_length([](HuffmanStream& s) {
         s.bits.Put(510, 9);
         s.CodeLengthSymbol(2);
         s.bits.Put(511, 9);  // 531 zero lengths
       })},
      {"distance count 18", with_literal_length([](HuffmanStream& s) { s.bits.Put(18, 5); })},
      {"distance single value 17",
       with_literal_length([](HuffmanStream& s) { s.bits.Put(0, 5).Put(17, 5); })},
      {"distance lengths 1, 1, 1", with_literal_length([](HuffmanStream& s) {
         s.DistanceCode(WithLengths({{0, 1}, {1, 1}, {2, 1}}));
       })},
      {"distance length 17", with_literal_length([](HuffmanStream& s) {
         s.bits.Put(1, 5).Put(7, 3).Ones(10).Put(0, 1);
       })},
      {"bad table in a later block",
       [](HuffmanStream& s) {
         s.Block(2, Single('A'), Single(0));
         s.bits.Put(1, 16).Put(20, 5);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HuffmanStream s;
    c.write(s);
    DecoderRun d = Decode(s.bits.bytes(), 10);
    EXPECT_EQ(d.result, kDecodeBadTable);
    EXPECT_TRUE(d.io.flush_sizes.empty());
  }
}

// Lengths of a random complete code for n symbols (n >= 2), with long codes now and then.
std::vector<unsigned> RandomCompleteLengths(size_t n, std::mt19937& rng) {
  std::vector<unsigned> leaves{0};
  size_t last = 0;
  while (leaves.size() < n) {
    size_t pick = rng() % 4 == 0 ? last : rng() % leaves.size();
    if (leaves[pick] == 16) continue;
    unsigned depth = ++leaves[pick];
    leaves.push_back(depth);
    last = leaves.size() - 1;
  }
  return leaves;
}

// A random code over some of the symbols 0 to alphabet - 1: returns the code and its
// symbols.
std::pair<Code, std::vector<unsigned>> RandomCode(unsigned alphabet, size_t max_used,
                                                  std::mt19937& rng) {
  std::vector<unsigned> all(alphabet);
  for (unsigned s = 0; s < alphabet; ++s) all[s] = s;
  std::shuffle(all.begin(), all.end(), rng);
  size_t used = 1 + rng() % max_used;
  all.resize(used);
  if (used == 1) return {Single(all[0]), all};
  std::vector<unsigned> lengths = RandomCompleteLengths(used, rng);
  Lengths code;
  for (size_t i = 0; i < used; ++i) code[all[i]] = lengths[i];
  return {WithLengths(code), all};
}

// Random blocks of literals and matches of every length and distance, decoded against the
// byte-by-byte model: exercises the lookups, the long codes, the block copies and their
// wrapping and flushing in the middle of a match.
TEST(HuffmanDecoder, RandomStreamsMatchTheModel) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    HuffmanStream s;
    uint32_t last_match = 0;
    for (int block = 0; block < 6; ++block) {
      uint16_t count = uint16_t(1 + rng() % 2000);
      auto [literal_length, symbols] = RandomCode(510, rng() % 2 ? 510 : 12, rng);
      auto [distance, slots] = RandomCode(17, 17, rng);
      s.Block(count, literal_length, distance);
      for (unsigned i = 0; i < count; ++i) {
        unsigned c = symbols[rng() % symbols.size()];
        if (c < 256) {
          s.Literal(uint8_t(c));
          last_match = 0;
          continue;
        }
        unsigned j = slots[rng() % slots.size()];
        uint32_t d = j == 0 ? 0 : (1u << (j - 1)) + uint32_t(rng() % (1u << (j - 1)));
        s.Match(c - 253, d);
        last_match = c - 253;
      }
    }
    // The last match may run past the original size.
    uint32_t size =
        uint32_t(s.model.output.size()) - (last_match ? uint32_t(rng() % last_match) : 0);
    DecoderRun d = Decode(s.bits.bytes(), size);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.io.output.size(), s.model.output.size());
    EXPECT_TRUE(d.io.output == s.model.output);
    ExpectWholeDictionaryFlushes(d.io);
  }
}

}  // namespace
}  // namespace kez

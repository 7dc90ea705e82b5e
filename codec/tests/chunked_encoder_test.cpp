// Pieces encoded on their own and joined bit to bit: the joint keeps every bit and no
// padding, and the joined stream decodes to the pieces' concatenation for every method.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/chunked_encoder.h"
#include "codec/huffman_decoder.h"
#include "codec/huffman_encoder.h"
#include "codec/method4_decoder.h"
#include "tests/support/memory_decoder_io.h"

namespace kez {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(PieceJoiner, JoinsPiecesAtTheirLastBitNotAtTheirPadding) {
  PieceJoiner j;
  j.Append({{0xA0}, 3});         // 101, then padding that must not show
  j.Append({{0xFF, 0x80}, 9});   // 111111111
  EXPECT_EQ(j.BitLength(), 12u);
  EXPECT_EQ(j.TakeBytes(), Bytes({0xBF}));  // 10111111; 1111 waits
  j.Append({{0x40}, 2});         // 01
  j.Append({{}, 0});             // an empty piece adds nothing
  j.Append({{0x12, 0x34}, 16});  // whole bytes behind 6 waiting bits
  EXPECT_EQ(j.PaddedSize(), 4u);
  j.Finish();
  // 1111 01 0001001000110100 -> 11110100 01001000 110100(00)
  EXPECT_EQ(j.TakeBytes(), Bytes({0xF4, 0x48, 0xD0}));
  EXPECT_EQ(j.BitLength(), 30u);

  PieceJoiner aligned;
  aligned.Append({{0x12, 0x34}, 16});
  aligned.Append({{0x56, 0xE0}, 11});
  aligned.Finish();
  EXPECT_EQ(aligned.TakeBytes(), Bytes({0x12, 0x34, 0x56, 0xE0}));
}

Bytes MixedInput(size_t size) {
  static const char* words[] = {"archive ", "member ", "volume ", "header\n", "the ", "of "};
  std::mt19937 rng(7);
  Bytes out;
  while (out.size() < size) {
    switch (rng() % 3) {
      case 0:  // words
        for (int i = 0; i < 40; ++i)
          for (const char* c = words[rng() % 6]; *c; ++c) out.push_back(uint8_t(*c));
        break;
      case 1:  // noise
        for (int i = 0; i < 300; ++i) out.push_back(uint8_t(rng()));
        break;
      default:  // a run
        out.insert(out.end(), 200 + rng() % 900, uint8_t(rng()));
    }
  }
  out.resize(size);
  return out;
}

TEST(PieceJoiner, JoinedPiecesDecodeToTheConcatenationForEveryMethod) {
  const Bytes input = MixedInput(300000);
  // Uneven cuts: a one-byte piece, pieces shorter than a match, one longer than a stretch
  // of the encoders, one longer than a block can hold in symbols.
  const size_t cuts[] = {0, 1, 8, 5000, 40000, 300000 - 20000, 300000};
  for (int run_case = 0; run_case < 8; ++run_case) {
    const int method = run_case % 4 + 1;
    // Each piece on its own, or with the input before it as history.
    const bool history = run_case >= 4;
    SCOPED_TRACE(method);
    SCOPED_TRACE(history);
    PieceJoiner j;
    Bytes stream;
    int odd_lengths = 0;
    for (size_t k = 0; k + 1 < std::size(cuts); ++k) {
      std::span<const uint8_t> piece(input.data() + cuts[k], cuts[k + 1] - cuts[k]);
      EncodedPiece p = EncodePiece(
          piece, method, history ? std::span(input.data(), cuts[k]) : std::span<const uint8_t>());
      ASSERT_EQ(p.bytes.size(), (p.bit_length + 7) / 8) << "piece " << k;
      odd_lengths += p.bit_length % 8 != 0;
      // A piece kept by the caller is copied, one given up is taken over: both join alike.
      if (k % 2 == 0) j.Append(p);
      else j.Append(std::move(p));
      Bytes ready = j.TakeBytes();
      stream.insert(stream.end(), ready.begin(), ready.end());
    }
    EXPECT_GE(odd_lengths, 3) << "the joints should fall inside bytes";
    j.Finish();
    Bytes last = j.TakeBytes();
    stream.insert(stream.end(), last.begin(), last.end());
    EXPECT_EQ(stream.size(), j.PaddedSize());

    testing::DecodeFunction decode = [](DecoderIo& io, uint32_t n, uint8_t* work) {
      return HuffmanDecode(io, n, work);
    };
    if (method == 4)
      decode = [](DecoderIo& io, uint32_t n, uint8_t* work) { return Method4Decode(io, n, work); };
    testing::DecoderRun run = testing::RunDecoder(decode, stream, uint32_t(input.size()));
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.io.output.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), run.io.output.begin(),
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
  }
}

// A piece that repeats what came just before it packs to almost nothing with that history:
// its matches reach back across the joint, as far as the dictionary holds (Method 4's
// distances reach less far, so its repeat is nearer).
TEST(PieceJoiner, HistoryLetsMatchesReachBackAcrossTheJoint) {
  std::mt19937 rng(11);
  for (int method = 1; method <= 4; ++method) {
    SCOPED_TRACE(method);
    const size_t repeat = method == 4 ? 15000 : 26000;
    Bytes before(40000);
    for (uint8_t& b : before) b = uint8_t(rng());
    const Bytes piece(before.end() - long(repeat), before.end());
    const EncodedPiece alone = EncodePiece(piece, method);
    const EncodedPiece with_history = EncodePiece(piece, method, before);
    EXPECT_GT(alone.bytes.size(), repeat);  // noise does not pack on its own
    EXPECT_LT(with_history.bytes.size(), repeat / 50);
    // A history longer than the dictionary changes nothing: only its end is used.
    Bytes longer(70000, 0x55);
    longer.insert(longer.end(), before.begin(), before.end());
    EXPECT_EQ(EncodePiece(piece, method, longer).bytes,
              EncodePiece(piece, method, std::span(before).last(kPieceHistory)).bytes);
  }
}

// A piece after its history is the same stream as the two in one buffer encoded from the
// history's end, though method 3 reads a piece apart from its history where it lies from its
// second stretch on: pieces around the length where that starts, and one of several
// stretches.
TEST(PieceJoiner, APieceReadInPlaceIsTheStreamOfTheJoinedInput) {
  const Bytes input = MixedInput(kPieceHistory + 700000);
  const std::span<const uint8_t> history(input.data(), kPieceHistory);
  for (size_t size : {size_t(100000), size_t(262144 + 511), size_t(262144 + 513), size_t(700000)}) {
    SCOPED_TRACE(size);
    const Bytes piece(input.begin() + long(kPieceHistory),
                      input.begin() + long(kPieceHistory + size));
    uint64_t joined_bits = 0;
    const Bytes joined = HuffmanEncode(std::span(input.data(), kPieceHistory + size), 3,
                                       &joined_bits, kPieceHistory);
    const EncodedPiece in_place = EncodePiece(piece, 3, history);
    EXPECT_EQ(in_place.bit_length, joined_bits);
    EXPECT_TRUE(in_place.bytes == joined);
  }
}

}  // namespace
}  // namespace kez

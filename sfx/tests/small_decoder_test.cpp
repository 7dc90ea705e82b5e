// The modules' small decoder against the codec's: the same bytes and results for streams of
// every method, for damaged streams and for random ones, and the same stop on a sink's
// refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/huffman_decoder.h"
#include "codec/huffman_encoder.h"
#include "sfx/small_decoder.h"

namespace {

// The tests hand one packed stream to two Huffman decoders and demand the same behaviour from
// both. Run gives each decoder a fresh BufferIo, which supplies the stream in pieces and collects
// the output, and returns what was recorded as an Outcome. The comparison covers the return value,
// the bytes and the number of flushes, so output written before an error must agree too.
struct Outcome {
  int result = 0;
  std::vector<uint8_t> out;
  int flushes = 0;
  bool operator==(const Outcome&) const = default;
};

class BufferIo final : public kez::DecoderIo {
 public:
  BufferIo(const std::vector<uint8_t>& in, int stop_after) : in_(in), stop_after_(stop_after) {}
  size_t Refill(uint8_t* buf, size_t cap) override {
    // Odd piece sizes, so that refills fall inside codes.
    size_t n = std::min({cap, in_.size() - at_, size_t(777)});
    if (n != 0) std::memcpy(buf, in_.data() + at_, n);
    at_ += n;
    return n;
  }
  int Flush(const uint8_t* data, size_t n) override {
    outcome.out.insert(outcome.out.end(), data, data + n);
    return ++outcome.flushes == stop_after_ ? 9 : 0;
  }
  Outcome outcome;

 private:
  // Only a reference is held, so the packed stream must outlive this object.
  const std::vector<uint8_t>& in_;
  size_t at_ = 0;
  int stop_after_;
};

template <typename Decode>
Outcome Run(Decode decode, const std::vector<uint8_t>& packed, uint32_t size, int stop_after = 0) {
  BufferIo io(packed, stop_after);
  // The codec's decoder takes its whole work memory, the small one a dictionary: room for
  // the larger serves both.
  std::vector<uint8_t> work(kez::kDecoderWorkSize);
  io.outcome.result = decode(io, size, work.data());
  return io.outcome;
}

Outcome Small(const std::vector<uint8_t>& p, uint32_t n, int stop = 0) {
  return Run(sfx::SmallHuffmanDecode, p, n, stop);
}
Outcome Codec(const std::vector<uint8_t>& p, uint32_t n, int stop = 0) {
  auto decode = [](kez::DecoderIo& io, uint32_t size, uint8_t* work) {
    return kez::HuffmanDecode(io, size, work);
  };
  return Run(decode, p, n, stop);
}

// The same n and seed give the same bytes. The top four bits of the seed run from 0 to 15, so
// about 5 bytes in 16 are pseudo-random and the others follow a phrase of 20 characters, which
// gives repeats to pack.
std::vector<uint8_t> Sample(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = (seed >> 28) < 5 ? uint8_t(seed >> 20) : uint8_t("the quick brown fox "[i % 20]);
  }
  return v;
}

TEST(SmallDecoderTest, DecodesWhatTheEncoderWritesForEveryMethod) {
  for (int method = 1; method <= 3; ++method) {
    for (size_t n : {size_t(0), size_t(1), size_t(26624), size_t(100000)}) {
      std::vector<uint8_t> data = Sample(n, uint32_t(n + method));
      std::vector<uint8_t> packed = kez::HuffmanEncode(data, method);
      Outcome small = Small(packed, uint32_t(n));
      EXPECT_EQ(small.result, 0) << method << " " << n;
      EXPECT_EQ(small.out, data) << method << " " << n;
      EXPECT_EQ(small, Codec(packed, uint32_t(n)));
    }
  }
}

TEST(SmallDecoderTest, StopsWhereTheSinkSaysSo) {
  std::vector<uint8_t> data = Sample(90000, 3);
  std::vector<uint8_t> packed = kez::HuffmanEncode(data, 1);
  Outcome small = Small(packed, uint32_t(data.size()), 2);
  EXPECT_EQ(small.result, 9);
  // The second flush is the refused one and its bytes are kept, hence two full dictionaries and
  // not one.
  EXPECT_EQ(small.out.size(), 2u * kez::kDictionarySize);
  EXPECT_EQ(small, Codec(packed, uint32_t(data.size()), 2));
}

TEST(SmallDecoderTest, DamagedAndRandomStreamsEndAsTheCodecsDo) {
  std::vector<uint8_t> data = Sample(40000, 11);
  std::vector<uint8_t> packed = kez::HuffmanEncode(data, 2);
  uint32_t seed = 5;
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> broken = packed;
    seed = seed * 1664525u + 1013904223u;
    if (round < 150) {
      // Flips one bit within the first 64 bytes, or within the whole stream if it is shorter.
      broken[(seed >> 8) % std::min<size_t>(broken.size(), 64)] ^= uint8_t(1 << (seed % 8));
    } else {
      // Pure noise of 200 to 499 bytes; the seed runs on through the fill, so each round differs.
      broken.resize(200 + seed % 300);
      for (uint8_t& b : broken) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    }
    Outcome small = Small(broken, uint32_t(data.size()));
    ASSERT_EQ(small, Codec(broken, uint32_t(data.size()))) << round;
    refused += small.result == kez::kDecodeBadTable;
  }
  // Without at least one refused table, the agreement above would say nothing about that error
  // path.
  EXPECT_GT(refused, 0);
}

}  // namespace

// The reference decoders' circular dictionary: matches copied as if byte by byte, and a
// flush result that stops the copy.
#include "codec/reference/dictionary_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dictionary_model.h"
#include "tests/support/memory_decoder_io.h"

namespace kez {
namespace {

using testing::DictionaryModel;
using testing::MemoryDecoderIo;

// Every kind of copy (disjoint, overlapping by every short period, source ahead of the
// destination, source equal to it, wrapping at either end) against the byte-by-byte model,
// and nothing written outside the bytes the match produces.
TEST(DictionaryWriter, MatchesCopyAsIfByteByByte) {
  std::vector<uint8_t> start(kDictionarySize);
  for (uint32_t i = 0; i < kDictionarySize; ++i) start[i] = uint8_t(i * 37 + i / 251);
  std::vector<uint32_t> distances;
  for (uint32_t d = 0; d <= 20; ++d) distances.push_back(d);
  for (uint32_t d : {31u, 32u, 33u, 300u, 26000u}) distances.push_back(d);
  for (uint32_t d = 26600; d < kDictionarySize; ++d) distances.push_back(d);
  for (uint32_t pos : {0u, 5u, 100u, 26400u, 26620u, 26623u}) {
    for (uint32_t distance : distances) {
      for (uint32_t length :
           {3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 31u, 33u, 100u, 255u, 256u}) {
        DictionaryModel model;
        model.dictionary = start;
        model.pos = pos;
        model.Match(length, distance);
        std::vector<uint8_t> dictionary = start;
        MemoryDecoderIo io({});
        DictionaryWriter writer(io, dictionary.data(), pos);
        ASSERT_EQ(writer.Match(length, distance), 0);
        bool wrapped = pos + length >= kDictionarySize;
        ASSERT_EQ(io.flush_sizes.size(), wrapped ? 1u : 0u);
        ASSERT_TRUE(dictionary == model.dictionary)
            << "position " << pos << ", distance " << distance << ", length " << length;
      }
    }
  }
}

TEST(DictionaryWriter, FlushResultStopsTheCopy) {
  std::vector<uint8_t> dictionary(kDictionarySize, 'a');
  dictionary[kDictionarySize - 11] = 'z';
  MemoryDecoderIo io({});
  io.fail_flush = 1;
  io.fail_result = 2;
  DictionaryWriter writer(io, dictionary.data(), kDictionarySize - 10);
  EXPECT_EQ(writer.Match(100, 0), 2);
  EXPECT_EQ(io.flush_sizes, (std::vector<size_t>{kDictionarySize}));
  EXPECT_EQ(io.output.substr(kDictionarySize - 11), std::string(11, 'z'));
  // Nothing of the match was written after the failed flush.
  EXPECT_EQ(std::string(dictionary.begin(), dictionary.begin() + 90), std::string(90, 'a'));
}

}  // namespace
}  // namespace kez

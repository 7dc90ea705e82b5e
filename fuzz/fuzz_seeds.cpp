// Writes starting inputs for the fuzzers: for the decoders, streams of our own encoders over
// small texts, runs and noise, each behind the five bytes that give its original size and
// refill pieces, so that a short fuzzing run starts inside the decoding loops instead of at
// the table reader; for the reader, small archives of the test support's builder.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "codec/huffman_encoder.h"
#include "codec/method4_encoder.h"
#include "tests/support/archive_builder.h"

namespace {

std::vector<std::vector<uint8_t>> SampleInputs() {
  std::vector<std::vector<uint8_t>> inputs;
  const std::string text =
      "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs.\n";
  for (size_t repeat : {1u, 7u, 60u, 400u, 1400u}) {  // the last spans four dictionaries
    std::string s;
    for (size_t i = 0; i < repeat; ++i) s += text.substr(i % 13) + std::to_string(i);
    inputs.emplace_back(s.begin(), s.end());
  }
  inputs.push_back(std::vector<uint8_t>(3000, 'A'));
  inputs.push_back(std::vector<uint8_t>(1, 'x'));
  uint32_t state = 12345;
  for (size_t size : {64u, 1000u, 30000u}) {
    std::vector<uint8_t> noise(size);
    for (uint8_t& b : noise) {
      state = state * 1103515245u + 12345u;
      // Few distinct values make short codes and many matches.
      b = uint8_t((state >> 16) % (size == 30000 ? 256 : 5));
    }
    inputs.push_back(noise);
  }
  return inputs;
}

void WriteSeed(const std::string& path, size_t original_size, const std::vector<uint8_t>& stream) {
  std::ofstream out(path, std::ios::binary);
  const uint32_t v = uint32_t(original_size);
  // The original size, then 0: refills in whole pieces.
  const uint8_t head[5] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), 0};
  out.write(reinterpret_cast<const char*>(head), 5);
  out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
}

// Archives for the reader: a prefix, comments, extended headers, several members, flags.
std::vector<std::vector<uint8_t>> SampleArchives() {
  using kez::testing::ArchiveBuilder;
  std::vector<std::vector<uint8_t>> archives;
  archives.push_back(ArchiveBuilder().Stored("A.TXT", "abc").Build().bytes);
  archives.push_back(ArchiveBuilder()
                         .Prefix(700)
                         .MainComment("archive comment")
                         .MainExtended({1, 2, 3, 4, 5})
                         .Stored("DIR\\B.TXT", "hello")
                         .Comment("member comment")
                         .Extended({9, 8, 7})
                         .Stored("C.BIN", std::string(300, 'c'))
                         .Build()
                         .bytes);
  ArchiveBuilder many;
  for (int i = 0; i < 40; ++i) many.Stored("F" + std::to_string(i) + ".DAT", std::to_string(i));
  archives.push_back(many.Build().bytes);
  archives.push_back(ArchiveBuilder()
                         .MainFlags(0x04)
                         .Stored("V.TXT", "volume part")
                         .Flags(0x04)
                         .Stored("G.TXT", "garbled")
                         .Garble("pw", 3)
                         .Build()
                         .bytes);
  return archives;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fuzz_seeds HUFFMAN_DIR METHOD4_DIR READER_DIR\n");
    return 1;
  }
  int n = 0;
  for (const std::vector<uint8_t>& input : SampleInputs()) {
    for (int method = 1; method <= 3; ++method)
      WriteSeed(std::string(argv[1]) + "/seed" + std::to_string(n) + "m" + std::to_string(method),
                input.size(), kez::HuffmanEncode(input, method));
    WriteSeed(std::string(argv[2]) + "/seed" + std::to_string(n), input.size(),
              kez::Method4Encode(input));
    ++n;
  }
  // Reader inputs: the mode byte (start-up, dialogs active), then the archive.
  n = 0;
  for (const std::vector<uint8_t>& archive : SampleArchives()) {
    for (uint8_t mode : {0, 1}) {
      std::ofstream out(std::string(argv[3]) + "/archive" + std::to_string(n) + "mode" +
                            std::to_string(mode),
                        std::ios::binary);
      out.put(char(mode));
      out.write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    }
    ++n;
  }
  return 0;
}

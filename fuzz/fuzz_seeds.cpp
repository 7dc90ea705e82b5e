// Writes starting inputs for the decoder fuzzers: streams of our own encoders over small
// texts, runs and noise, each behind the four bytes that give its original size. With
// them a short fuzzing run starts inside the decoding loops instead of at the table reader.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "codec/huffman_encoder.h"
#include "codec/method4_encoder.h"

namespace {

std::vector<std::vector<uint8_t>> SampleInputs() {
  std::vector<std::vector<uint8_t>> inputs;
  const std::string text =
      "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs.\n";
  for (size_t repeat : {1u, 7u, 60u, 400u}) {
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
  const uint8_t size[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  out.write(reinterpret_cast<const char*>(size), 4);
  out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds HUFFMAN_DIR METHOD4_DIR\n");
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
  return 0;
}

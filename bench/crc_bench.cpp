// Speed of each CRC-32 path on pieces of the sizes the programs hand it, in one run:
// headers (30 to 100 bytes), the 16-byte fold's and the four-block fold's thresholds, the
// 256-byte steps' threshold, and whole decoded windows.
//
//   crc_bench [--rounds R]
//
// Each cell is GB/s over about 64 MB of calls on one piece size, the best of R rounds
// (default 5); a path the processor lacks shows "-".
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/crc32.h"

namespace {

struct Path {
  kez::CrcPath path;
  const char* name;
};

constexpr Path kPaths[] = {{kez::CrcPath::kTable, "table"},
                           {kez::CrcPath::kClmul, "16-byte folds"},
                           {kez::CrcPath::kWideClmul, "256-byte steps"}};

constexpr size_t kSizes[] = {15, 16, 30, 64, 100, 111, 112, 256, 511, 512, 1024, 4096, 26624};

double GigabytesPerSecond(kez::CrcPath path, const std::vector<uint8_t>& data, size_t size,
                          int rounds) {
  const size_t calls = std::max<size_t>(1, (64u << 20) / size);
  double best = 0;
  uint32_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    uint32_t reg = kez::kCrc32Preset;
    for (size_t i = 0; i < calls; ++i)
      reg = kez::Crc32Update(reg, data.data() + (i & 15), size, path);
    const auto t1 = std::chrono::steady_clock::now();
    sink ^= reg;
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    best = std::max(best, double(calls * size) / seconds / 1e9);
  }
  if (sink == 0x12345678) std::puts("");  // keeps the loop from being dropped
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  std::vector<uint8_t> data(26624 + 16);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 2654435761u) >> 11);
  std::printf("%8s", "bytes");
  for (const Path& p : kPaths) std::printf(" %15s", p.name);
  std::printf("   (GB/s)\n");
  for (size_t size : kSizes) {
    std::printf("%8zu", size);
    for (const Path& p : kPaths) {
      if (kez::CrcPathAvailable(p.path))
        std::printf(" %15.2f", GigabytesPerSecond(p.path, data, size, rounds));
      else
        std::printf(" %15s", "-");
    }
    std::printf("\n");
  }
  return 0;
}

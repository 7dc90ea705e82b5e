// The CRC-32 of headers, members, modules and installation routines: reflected, polynomial
// 0xEDB88320, register preset to 0xFFFFFFFF, the stored value is the final register inverted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kez {

inline constexpr uint32_t kCrc32Preset = 0xFFFFFFFF;

// The ways the register can run over bytes: table steps of eight, four and one byte, which
// run anywhere; 16-byte blocks folded by carry-less multiplies (inputs under 16 bytes go by
// the table); and 256-byte steps of 512-bit carry-less multiplies (inputs under 512 bytes
// go by the 16-byte folds). kFastest is the fastest the processor has, which the programs
// use; the tests and the benchmark ask for each path and hold them to the same results.
enum class CrcPath { kFastest, kTable, kClmul, kWideClmul };

// Whether the processor can run the path. A path it cannot run falls back to the fastest
// one below it.
bool CrcPathAvailable(CrcPath path);

// The 256-entry table of single-byte steps.
const uint32_t* Crc32Table();
// Runs the register over n bytes.
uint32_t Crc32Update(uint32_t reg, const void* data, size_t n, CrcPath path = CrcPath::kFastest);
// The stored form of a whole buffer's CRC: preset, update, invert.
inline uint32_t Crc32(const void* data, size_t n) {
  return ~Crc32Update(kCrc32Preset, data, n);
}

}  // namespace kez

// The CRC-32 of headers, members, modules and installation routines: reflected, polynomial
// 0xEDB88320, register preset to 0xFFFFFFFF, the stored value is the final register inverted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kez {

inline constexpr uint32_t kCrc32Preset = 0xFFFFFFFF;

// The 256-entry table of single-byte steps.
const uint32_t* Crc32Table();
// Runs the register over n bytes.
uint32_t Crc32Update(uint32_t reg, const void* data, size_t n);
// The stored form of a whole buffer's CRC: preset, update, invert.
inline uint32_t Crc32(const void* data, size_t n) {
  return ~Crc32Update(kCrc32Preset, data, n);
}

}  // namespace kez

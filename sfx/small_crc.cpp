#include "sfx/small_crc.h"

namespace sfx {
namespace {
// Four tables, so that four bytes take one step: table k holds the CRC of a byte followed
// by k zero bytes. Built at start, they cost no file space.
uint32_t g_table[4][256];
}

void BuildCrcTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    g_table[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 4; ++k)
      g_table[k][i] = (g_table[k - 1][i] >> 8) ^ g_table[0][g_table[k - 1][i] & 0xFF];
}

uint32_t CrcUpdate(uint32_t reg, const uint8_t* data, size_t n) {
  for (; n >= 4; n -= 4, data += 4) {
    reg ^= uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
           uint32_t(data[3]) << 24;
    reg = g_table[3][reg & 0xFF] ^ g_table[2][(reg >> 8) & 0xFF] ^
          g_table[1][(reg >> 16) & 0xFF] ^ g_table[0][reg >> 24];
  }
  while (n--) reg = g_table[0][(reg ^ *data++) & 0xFF] ^ (reg >> 8);
  return reg;
}

}  // namespace sfx

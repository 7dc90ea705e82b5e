/*
 * Computes a reflected CRC-32 bytewise; BuildCrcTable must run before CrcUpdate, whose caller
 * supplies the starting register and does any final inversion.
 */
#include "sfx/small_crc.h"

namespace sfx {
namespace {
uint32_t g_table[256];
}

void BuildCrcTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    g_table[i] = c;
  }
}

uint32_t CrcUpdate(uint32_t reg, const uint8_t* data, size_t n) {
  while (n--) reg = g_table[(reg ^ *data++) & 0xFF] ^ (reg >> 8);
  return reg;
}

}  // namespace sfx

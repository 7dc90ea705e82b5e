// CRC-32 for the modules and the stub, written for size rather than speed: one 1 KB table
// built at start (it costs no file space) and a byte loop. The tools use codec/crc32.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

void BuildCrcTable();
uint32_t CrcUpdate(uint32_t reg, const uint8_t* data, size_t n);

}  // namespace sfx

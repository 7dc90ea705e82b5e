// CRC-32 for the modules and the stub, written for size rather than speed: tables built at
// start (they cost no file space) and a loop of four bytes a step. The tools use
// codec/crc32.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

void BuildCrcTable();
uint32_t CrcUpdate(uint32_t reg, const uint8_t* data, size_t n);

}  // namespace sfx

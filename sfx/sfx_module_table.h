// The SfxModuleTable: where each packed module lies in the module block that ends ZU's
// (and the viewer's) program file. The values are the build's: generated/sfx_module_table
// holds them, made from the module images.
#pragma once

#include <cstdint>

namespace sfx {

inline constexpr int kModuleCount = 5;

struct SfxModuleRow {
  uint32_t offset;         // of the packed stream in the block
  uint32_t packed_size;
  uint32_t unpacked_size;  // the module image as written in front of an archive
  uint32_t crc;            // CRC-32 of the unpacked image
  // Where the installation routine facts stand in the image (the stub's facts record);
  // only Midge reads them.
  uint32_t install_facts_offset;
};

}  // namespace sfx

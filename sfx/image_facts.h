// The facts a module, stub or ZU file carries about itself. They cannot be known when the
// program is compiled (its own size, the size and CRC of what is packed behind it), so the
// build links the program with a placeholder record and fills the record in afterwards,
// finding it by its marker.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

inline constexpr char kImageMarker[8] = {'K', 'E', 'Z', 'I', 'M', 'A', 'G', 'E'};
inline constexpr size_t kBannerSize = 48;

struct ImageFacts {
  char marker[8];
  // Where the archive begins (a module) or the module block (ZU): the size of the image.
  uint32_t archive_offset;
  // Self-decompressing files only: the packed inner program behind the stub.
  uint32_t packed_offset;
  uint32_t packed_size;
  uint32_t unpacked_size;
  uint32_t inner_crc;
  // Where install_facts stands in the file (Midge's installation routine reads it there).
  uint32_t install_facts_offset;
  // Midge: original size, packed size D and CRC-32 of the installation routine, written
  // by whoever makes the self-extracting archive; zero as built.
  uint8_t install_facts[8];
  // The line the stub prints first.
  char banner[kBannerSize];
};

// For the definition of the record in the stub: ImageFacts g_image_facts KEZ_IMAGE_FACTS =
// {...}. It is read through a compiler barrier, so that the placeholder values are never
// folded into the code: the build changes them after linking.
#define KEZ_IMAGE_FACTS __attribute__((used, aligned(8)))

// The environment variable through which a stub tells the program it unpacked where it
// stands: "descriptor,archive offset,facts offset" (the facts offset is that of the
// installation facts inside the file).
inline constexpr char kStubVariable[] = "KEZ_SFX_STUB";

// The SFX tag that begins the extended header carrying an installation routine.
inline constexpr uint8_t kSfxTag[10] = {0xEA, 0x60, 'E', 'X', 'K', 'E', 'Z', 'S', 'F', 'X'};

// Headers are found only this far into a file by the viewer; every module stays below it.
inline constexpr uint32_t kModuleSizeLimit = 24996;

}  // namespace sfx

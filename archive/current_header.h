// The current-header variables: the fields of the header last read, or of the member about
// to be decoded (reloaded from its FileEntry).
#pragma once

#include <cstdint>

#include "archive/format.h"

namespace kez {

struct CurrentHeader {
  uint16_t basic_header_size = 0;
  uint32_t header_crc = 0;
  HeaderFields fields;
};

// The one instance, shared by the reader, the extraction driver and the decoders.
extern CurrentHeader g_current_header;

}  // namespace kez

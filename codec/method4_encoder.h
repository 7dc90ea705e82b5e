// Encoder of method 4 ("fastest compressed"): streams that Method4Decode turns back into
// the input.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kez {

std::vector<uint8_t> Method4Encode(std::span<const uint8_t> data);

}  // namespace kez

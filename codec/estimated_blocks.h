// Where the faster encoder starts a new block, decided from symbol counts alone: building
// real codes for every block weighed (as the stronger methods do) took a third of its time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/huffman_block.h"

namespace kez {

// Start index of every block of the symbols (the first is 0; none for no symbols); every
// block holds at most kMaxBlockSymbols symbols. Blocks start on multiples of a fixed number
// of symbols (the last one takes what is left over); neighbours are joined, best first, for
// as long as a join saves bits by an entropy estimate, counting block_cost bits for every
// block (what it costs the decoder).
std::vector<size_t> EstimatedBlocks(std::span<const LzSymbol> symbols, uint64_t block_cost);

}  // namespace kez

// Where the encoder of methods 1 to 3 starts a new block: wherever the data changes enough
// that codes of their own for the parts save more than a second set of tables costs.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "codec/huffman_block.h"

namespace kez {

// Start index of every block (the first is 0; none for no symbols); every block holds at
// most kMaxBlockSymbols symbols. candidates is the number of split points tried per step
// (more find better splits, slower).
std::vector<size_t> SplitBlocks(std::span<const LzSymbol> symbols, unsigned candidates);

}  // namespace kez

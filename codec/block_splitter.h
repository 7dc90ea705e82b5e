// Where the encoder of methods 1 to 3 starts a new block: wherever the data changes enough
// that codes of their own for the parts save more than a second set of tables costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/huffman_block.h"

namespace kez {

// Start index of every block (the first is 0; none for no symbols); every block holds at
// most kMaxBlockSymbols symbols. candidates is the number of split points tried per step
// (more find better splits, slower).
std::vector<size_t> SplitBlocks(std::span<const LzSymbol> symbols, unsigned candidates);

// Joins neighbouring blocks (given by their start indices, as SplitBlocks gives them) for as
// long as a join makes the stream smaller, counting block_cost bits for every block: the
// split works from estimates, this from the exact bits of each block; a block cost above 0
// also weighs what every block costs the decoder (reading its tables and building its
// lookup), so that a block stands only where it saves more than that. When kept_stats and
// kept_bits are given, they receive the statistics and the exact bits (BlockBits) of each
// block that stays, which the merge has at hand.
void MergeBlocks(std::span<const LzSymbol> symbols, uint64_t block_cost,
                 std::vector<size_t>* starts, std::vector<SymbolStats>* kept_stats = nullptr,
                 std::vector<uint64_t>* kept_bits = nullptr);

}  // namespace kez

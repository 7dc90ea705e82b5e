// The parser of method 1: for a stretch of input it finds every useful match at every
// position once, then chooses the sequence of literals and matches that costs fewest bits
// under given codes (a shortest path over the positions). The encoder runs it repeatedly,
// each time with the codes that the previous parse would get.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/huffman_block.h"
#include "codec/lz_match_finder.h"

namespace kez {

// Price of each symbol in sixteenths of a bit; a distance slot's price includes its extra
// bits.
struct CostModel {
  uint32_t literal_length[kLiteralLengthSymbols];
  uint32_t distance_slot[kDistanceSymbols];
};

// Prices of the codes that these statistics would get. Symbols that the statistics do not
// use get a high price, but one that the parse may still pay.
void CostModelFromStats(const SymbolStats& stats, CostModel* model);

// Which build of the parse's inner loop runs: the fastest this processor has, the AVX2 one
// (for processors without AVX-512; only where AVX2 is there), or the plain one that runs
// anywhere. All choose the same symbols (a test holds them to it), so an archive is the
// same bytes on every machine.
enum class ParserBuild { kFastest, kAvx2, kPlain };

class OptimalParser {
 public:
  OptimalParser(std::span<const uint8_t> data, uint32_t max_depth, uint32_t nice_length);

  // Enters the positions before end into the finder without a parse: history that the
  // stretches after it may match. Called first, if at all.
  void EnterHistory(size_t end);

  // Finds the matches of the positions from begin to end, which must follow the previous
  // stretch (or the history) directly; the first stretch begins at 0 when there is none.
  void FindMatches(size_t begin, size_t end);

  // The cheapest parse of the current stretch into out. Blocks start at the byte positions
  // block_starts (the first one is the stretch's begin); the symbols starting in block k
  // are priced by models[k]. When symbol_starts and stats are given, they receive for each
  // block the index of its first symbol (the first that starts at its byte position or
  // later; an empty block's equals the next one's) and the statistics of its symbols, as
  // the way back through the parse passes them anyway.
  void Parse(std::span<const size_t> block_starts, std::span<const CostModel> models,
             std::vector<LzSymbol>* out, ParserBuild build = ParserBuild::kFastest,
             std::vector<size_t>* symbol_starts = nullptr,
             std::vector<SymbolStats>* stats = nullptr);

  // Longest match at each position, taken greedily: a first parse before any prices exist.
  void GreedyParse(std::vector<LzSymbol>* out) const;

 private:
  std::span<const uint8_t> data_;
  BinaryTreeMatchFinder finder_;
  size_t begin_ = 0;
  size_t end_ = 0;
  // Matches per position of the stretch (at most one per length), a quarter of the room
  // of an index per position, which the parses read again and again.
  std::vector<uint8_t> match_count_;
  std::vector<uint32_t> matches_;      // length << 16 | offset
  std::vector<uint64_t> best_;   // the entries of a window of positions during a parse
  std::vector<uint32_t> steps_;  // length << 16 | offset of the step chosen into a position
  std::vector<uint64_t> length_steps_;  // per model: price << 32 | length << 16 per length
};

}  // namespace kez

// Where the faster encoder starts a new block, decided from symbol counts alone: building
// real codes for every block weighed (as the stronger methods do) took a third of its time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/huffman_block.h"

namespace kez {

// The symbols of a stretch as a parser hands them over (a sink for LazyParse), with their
// statistics counted part by part of a fixed number of symbols as they come: counted in a
// pass of their own, the literals' and matches' counts waited on each other.
class StretchSymbols {
 public:
  static constexpr size_t kPart = 2048;

  // Room for a stretch of up to `bytes` bytes (a symbol or more a byte) from the start.
  explicit StretchSymbols(size_t bytes = 0) {
    symbols_.reserve(bytes);
    stats_.reserve(bytes / kPart + 1);
  }

  void Clear() {
    symbols_.clear();
    parts_ = 0;
  }
  void Add(LzSymbol s) {
    if (symbols_.size() % kPart == 0) NextPart();
    symbols_.push_back(s);
    ++counting_->literal_length[s.code];
    if (s.code >= 256) ++counting_->distance[DistanceSlot(s.distance)];
  }
  void Literal(uint8_t byte) {
    if (symbols_.size() % kPart == 0) NextPart();
    symbols_.push_back(LiteralSymbol(byte));
    ++counting_->literal_length[byte];
  }
  void Match(uint32_t length, uint32_t offset) {
    if (symbols_.size() % kPart == 0) NextPart();
    LzSymbol s = MatchSymbol(length, offset);
    symbols_.push_back(s);
    ++counting_->literal_length[s.code];
    ++counting_->distance[DistanceSlot(s.distance)];
  }

  std::span<const LzSymbol> symbols() const { return symbols_; }
  // The statistics of part k (symbols k * kPart on), of parts() parts.
  size_t parts() const { return parts_; }
  SymbolStats& part(size_t k) { return stats_[k]; }

 private:
  void NextPart() {
    if (parts_ == stats_.size()) stats_.emplace_back();
    counting_ = &stats_[parts_++];
    *counting_ = SymbolStats{};
  }

  std::vector<LzSymbol> symbols_;
  std::vector<SymbolStats> stats_;  // room for parts_ and more, kept from stretch to stretch
  size_t parts_ = 0;
  SymbolStats* counting_ = nullptr;
};

// Start index of every block of the stretch (the first is 0; none for no symbols); every
// block holds at most kMaxBlockSymbols symbols. Blocks start where parts start (the last
// part's few symbols go with the one before); neighbours are joined, best first, for as long
// as a join saves bits by an entropy estimate, counting block_cost bits for every block
// (what it costs the decoder). The statistics of each block go to block_stats; the parts'
// own are used up.
std::vector<size_t> EstimatedBlocks(StretchSymbols& stretch, uint64_t block_cost,
                                    std::vector<SymbolStats>* block_stats);

}  // namespace kez

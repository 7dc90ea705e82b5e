// Encoder of methods 1 to 3. All three cut the input into stretches, parse each stretch into
// literals and matches, split the symbols into blocks where fresh codes pay off and write
// the blocks. They differ in the parse. Methods 1 and 2 search binary trees for every match
// and choose the cheapest path under the prices of a previous parse: method 1 refines its
// prices over several parses, first for the whole stretch and then block by block, method 2
// parses once under the prices of a greedy parse. Method 3 takes lazy matches from short
// hash chains and weighs its blocks by estimates.
#include "codec/huffman_encoder.h"

#include <algorithm>

#include "codec/bit_writer.h"
#include "codec/block_splitter.h"
#include "codec/decoder_io.h"
#include "codec/estimated_blocks.h"
#include "codec/huffman_block.h"
#include "codec/lazy_parser.h"
#include "codec/lz_match_finder.h"
#include "codec/optimal_parser.h"
#include "codec/quad_chain_finder.h"

namespace kez {
namespace {

// What a block costs the decoder beyond its bits (reading its tables, building its lookup),
// in bits that a block must save to stand on its own. Measured on 8 MB of binaries: 500
// cuts the blocks by a third and decoding time by about 3 %, for 0.05 % in size.
constexpr uint64_t kBlockCost = 500;

// Bytes parsed at a time; blocks never span two stretches.
constexpr size_t kStretch = 1u << 18;

struct OptimalParams {
  uint32_t tree_depth;        // binary-tree nodes visited per position
  uint32_t nice_length;       // a match this long ends the search
  bool carry_prices;          // start a stretch from the prices the one before ended with
  int stretch_passes;         // parses of the whole stretch, each priced by the one before
  int split_rounds;           // times the stretch is split into blocks and parsed again
  int block_passes;           // parses priced block by block in each round
  unsigned split_candidates;  // split points tried per step
};

// Method 1 starts each stretch from the prices of the last one, which lie far closer to
// its own than a greedy parse's; a second split, made on the parse that the first one's
// blocks gave, finds blocks that the first did not. One block pass per split: a second
// one saved about 0.03 % more for a fifth more packing time. Two stretch passes, not
// four: the third and fourth saved 0.008 % for 20 % (text) and 11 % (binaries) of the
// packing time; the history each chunk now starts from saves more than that.
constexpr OptimalParams kMethod1 = {64, 256, true, 2, 2, 1, 32};
constexpr OptimalParams kMethod2 = {32, 256, false, 1, 1, 0, 16};
// Method 3 tries eight chain positions (not 32) and stops at a match of 64: 38 % (text) and
// 20 % (binaries) faster for 3.3 % and 1.6 % more bytes, still well below method 4's. Its
// look at the next position tries a quarter of them once it holds a match of 4 (not 8):
// 4.5 % faster on 16 MB of binaries for 0.4 % more bytes (text 0.3 %).
constexpr LazyParams kMethod3 = {8, 64, 16, 4, 4096};

// Writes the symbols of a stretch in the blocks that start at the given symbol indices,
// cutting any block that holds more symbols than a block can.
void WriteBlocks(BitWriter& out, std::span<const LzSymbol> symbols,
                 std::span<const size_t> starts) {
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : symbols.size();
    for (size_t a = starts[k]; a < end; a += kMaxBlockSymbols)
      WriteBlock(out, symbols.subspan(a, std::min<size_t>(kMaxBlockSymbols, end - a)));
  }
}

// The fast method's encoder. Its chains are keyed on four bytes (QuadChainMatchFinder), its
// blocks are weighed by entropy estimates from counts taken as the symbols come instead of
// by real codes, and its codes are not shaped for their tables: on 16 MB of binaries (one
// thread, the whole program) 0.45 s before, 0.18 s after, and 0.5 % smaller; decoding no
// slower.
void EncodeLazy(std::span<const uint8_t> history, std::span<const uint8_t> data,
                const LazyParams& params, BitWriter& out) {
  // Only the history and as much of the data as the first stretch and its last match reach
  // are copied together; from the second stretch on, whose window lies inside data, the
  // data is read where it lies (a copy of all of it faulted in a fresh page for every 4 KB).
  std::vector<uint8_t> joined;
  std::span<const uint8_t> input = data;
  size_t offset = 0;                                     // of data in input
  if (history.data() + history.size() == data.data()) {  // one buffer already
    input = std::span(history.data(), history.size() + data.size());
    offset = history.size();
  } else if (!history.empty()) {
    const size_t lead = std::min(data.size(), kStretch + 2 * kMaxMatch);
    joined.reserve(history.size() + lead);
    joined.insert(joined.end(), history.begin(), history.end());
    joined.insert(joined.end(), data.begin(), data.begin() + ptrdiff_t(lead));
    input = joined;
    offset = history.size();
  }
  QuadChainMatchFinder finder(input, kDictionarySize, params.max_chain, params.nice_length,
                              params.far_offset);
  for (size_t pos = 0; pos < offset; ++pos) finder.Skip(pos);
  StretchSymbols stretch(std::min(kStretch, data.size()) + kMaxMatch);
  std::vector<SymbolStats> stats;
  for (size_t pos = offset; pos < offset + data.size();) {
    if (!joined.empty() && input.data() == joined.data() && pos >= offset + kStretch) {
      finder.MoveTo(data, offset);
      input = data;
      pos -= offset;
      offset = 0;
    }
    stretch.Clear();
    pos = LazyParse(input, pos, std::min(offset + data.size(), pos + kStretch), finder, params,
                    stretch);
    std::vector<size_t> starts = EstimatedBlocks(stretch, kBlockCost, &stats);
    std::span<const LzSymbol> symbols = stretch.symbols();
    for (size_t k = 0; k < starts.size(); ++k) {
      size_t end = k + 1 < starts.size() ? starts[k + 1] : symbols.size();
      WriteBlock(out, symbols.subspan(starts[k], end - starts[k]), stats[k],
                 TableShaping::kHuffman);
    }
  }
}

// A parse of one stretch, cut into blocks.
struct StretchParse {
  std::vector<LzSymbol> symbols;
  std::vector<size_t> starts;      // symbol index where each block begins
  std::vector<SymbolStats> stats;  // of each block
  uint64_t bits = 0;               // of all blocks

  void Measure() {
    stats.assign(starts.size(), SymbolStats{});
    for (size_t k = 0; k < starts.size(); ++k) {
      size_t end = k + 1 < starts.size() ? starts[k + 1] : symbols.size();
      stats[k].Add(std::span(symbols).subspan(starts[k], end - starts[k]));
    }
    CountBits();
  }
  // The bits of the blocks whose statistics are already there.
  void CountBits() {
    bits = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
      size_t end = k + 1 < starts.size() ? starts[k + 1] : symbols.size();
      if (end != starts[k]) bits += BlockBits(stats[k]);
    }
  }
};

// Byte position where each block begins, the first at begin.
std::vector<size_t> ByteStarts(std::span<const LzSymbol> symbols, size_t begin,
                               std::span<const size_t> starts) {
  std::vector<size_t> byte_starts;
  size_t pos = begin;
  for (size_t i = 0, k = 0; k < starts.size(); pos += SymbolLength(symbols[i++])) {
    while (k < starts.size() && starts[k] == i) {
      byte_starts.push_back(pos);
      ++k;
    }
    if (k == starts.size()) break;
  }
  return byte_starts;
}

// Prices for each block from its statistics; an empty block takes those of the block
// before it (the first non-empty one when there is none before).
void ModelsFromStats(const std::vector<SymbolStats>& stats, std::vector<CostModel>* models) {
  models->resize(stats.size());
  size_t first = stats.size();
  for (size_t k = 0; k < stats.size(); ++k) {
    if (stats[k].Empty()) continue;
    CostModelFromStats(stats[k], &(*models)[k]);
    if (first == stats.size()) first = k;
  }
  if (first == stats.size()) return;
  for (size_t k = 0; k < first; ++k) (*models)[k] = (*models)[first];
  for (size_t k = first + 1; k < stats.size(); ++k)
    if (stats[k].Empty()) (*models)[k] = (*models)[k - 1];
}

// Parses the stretch again under the prices of the best parse so far, for as long as that
// makes it smaller. The blocks stay at the same byte positions.
void Refine(OptimalParser& parser, std::span<const size_t> byte_starts, int passes,
            StretchParse* best, StretchParse* trial, std::vector<CostModel>* models) {
  for (int pass = 0; pass < passes; ++pass) {
    ModelsFromStats(best->stats, models);
    parser.Parse(byte_starts, *models, &trial->symbols, ParserBuild::kFastest, &trial->starts,
                 &trial->stats);
    trial->CountBits();
    if (trial->bits >= best->bits) return;
    std::swap(*best, *trial);
  }
}

void EncodeOptimal(std::span<const uint8_t> data, size_t start, const OptimalParams& params,
                   BitWriter& out) {
  OptimalParser parser(data, params.tree_depth, params.nice_length);
  parser.EnterHistory(start);
  StretchParse best, trial;
  std::vector<CostModel> models;
  std::vector<uint64_t> block_bits;
  for (size_t begin = start; begin < data.size();) {
    const size_t end = std::min(data.size(), begin + kStretch);
    parser.FindMatches(begin, end);

    // The whole stretch as one block, starting from the greedy parse or the last prices.
    std::vector<size_t> byte_starts = {begin};
    if (params.carry_prices && !models.empty()) {
      models.erase(models.begin(), models.end() - 1);  // the last stretch's last prices
      parser.Parse(byte_starts, models, &best.symbols, ParserBuild::kFastest, &best.starts,
                   &best.stats);
      best.CountBits();
    } else {
      parser.GreedyParse(&best.symbols);
      best.starts = {0};
      best.Measure();
    }
    Refine(parser, byte_starts, params.stretch_passes, &best, &trial, &models);

    // Then in blocks, each under its own prices, if the blocks pay for their tables.
    for (int round = 0; round < params.split_rounds; ++round) {
      trial.symbols = best.symbols;
      trial.starts = SplitBlocks(trial.symbols, params.split_candidates);
      MergeBlocks(trial.symbols, kBlockCost, &trial.starts, &trial.stats, &block_bits);
      trial.bits = 0;
      for (uint64_t b : block_bits) trial.bits += b;
      if (trial.bits < best.bits || best.symbols.size() > kMaxBlockSymbols) std::swap(best, trial);
      byte_starts = ByteStarts(best.symbols, begin, best.starts);
      Refine(parser, byte_starts, params.block_passes, &best, &trial, &models);
    }

    WriteBlocks(out, best.symbols, best.starts);
    begin = end;
  }
}

// A stream of size bytes of input from encode(BitWriter&).
template <typename Encode>
std::vector<uint8_t> Stream(size_t size, uint64_t* bit_length, Encode encode) {
  std::vector<uint8_t> out;
  if (bit_length) *bit_length = 0;
  if (size == 0) return out;  // nothing to decode: the decoder reads no bits
  // Room for the stream up front: grown by doubling, it was copied over and over, and each
  // new copy's pages faulted in again (a reservation touches no page until it is written).
  out.reserve(size + size / 64 + 64);
  BitWriter bits(out);
  encode(bits);
  if (bit_length) *bit_length = bits.BitCount();
  bits.Finish();
  return out;
}

}  // namespace

std::vector<uint8_t> HuffmanEncode(std::span<const uint8_t> data, int method, uint64_t* bit_length,
                                   size_t start) {
  if (data.size() <= start) return Stream(0, bit_length, [](BitWriter&) {});
  return Stream(data.size() - start, bit_length, [&](BitWriter& bits) {
    switch (method) {
      case 2: EncodeOptimal(data, start, kMethod2, bits); break;
      case 3: EncodeLazy(data.first(start), data.subspan(start), kMethod3, bits); break;
      default:  // 1, and any number that is no method of its own
        EncodeOptimal(data, start, kMethod1, bits);
        break;
    }
  });
}

std::vector<uint8_t> HuffmanEncode(std::span<const uint8_t> history, std::span<const uint8_t> data,
                                   int method, uint64_t* bit_length) {
  if (method != 3) {
    if (history.empty()) return HuffmanEncode(data, method, bit_length);
    std::vector<uint8_t> joined(history.begin(), history.end());
    joined.insert(joined.end(), data.begin(), data.end());
    return HuffmanEncode(joined, method, bit_length, history.size());
  }
  return Stream(data.size(), bit_length,
                [&](BitWriter& bits) { EncodeLazy(history, data, kMethod3, bits); });
}

}  // namespace kez

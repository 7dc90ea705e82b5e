// Joining neighbouring blocks: a join is made only where it pays (fewer bits, or fewer
// blocks for the decoder at a small price in bits), and the blocks that stand still cover
// every symbol in order and respect the block size limit. The same of the blocks chosen from
// estimates alone, which also cut where the statistics change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/block_splitter.h"
#include "codec/estimated_blocks.h"
#include "codec/huffman_block.h"

namespace kez {
namespace {

// Literals over an alphabet that changes every `stretch` symbols: parts that want codes of
// their own, next to parts that do not.
std::vector<LzSymbol> Symbols(size_t n, size_t stretch, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<LzSymbol> out;
  for (size_t i = 0; i < n; ++i) {
    unsigned base = unsigned(i / stretch % 4) * 60;
    unsigned byte = base + unsigned(rng() % 24);
    out.push_back(rng() % 8 == 0 ? MatchSymbol(3 + rng() % 20, 1 + rng() % 20000)
                                 : LiteralSymbol(uint8_t(byte)));
  }
  return out;
}

uint64_t TotalBits(const std::vector<LzSymbol>& symbols, const std::vector<size_t>& starts) {
  uint64_t bits = 0;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : symbols.size();
    SymbolStats stats;
    stats.Add(std::span(symbols).subspan(starts[k], end - starts[k]));
    bits += BlockBits(stats);
  }
  return bits;
}

TEST(BlockMerge, JoinsOnlyWhereTheBlockCostIsSaved) {
  struct Case {
    size_t symbols, stretch, every;  // input, and a forced block start every `every` symbols
  };
  for (const Case& t : {Case{20000, 5000, 512}, Case{60000, 20000, 1024}, Case{4000, 4000, 512}}) {
    std::vector<LzSymbol> symbols = Symbols(t.symbols, t.stretch, uint32_t(t.symbols));
    std::vector<size_t> split;
    for (size_t a = 0; a < symbols.size(); a += t.every) split.push_back(a);
    const uint64_t before = TotalBits(symbols, split);
    for (uint64_t cost : {uint64_t(0), uint64_t(500), uint64_t(5000)}) {
      std::vector<size_t> starts = split;
      std::vector<SymbolStats> kept_stats;
      std::vector<uint64_t> kept_bits;
      MergeBlocks(symbols, cost, &starts, &kept_stats, &kept_bits);
      ASSERT_FALSE(starts.empty());
      // What it hands back of each block that stays is that block's own.
      ASSERT_EQ(kept_stats.size(), starts.size());
      ASSERT_EQ(kept_bits.size(), starts.size());
      for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : symbols.size();
        SymbolStats own;
        own.Add(std::span(symbols).subspan(starts[k], end - starts[k]));
        EXPECT_TRUE(kept_stats[k] == own) << "block " << k;
        EXPECT_EQ(kept_bits[k], BlockBits(own)) << "block " << k;
      }
      EXPECT_EQ(starts[0], 0u);
      for (size_t k = 1; k < starts.size(); ++k) {
        EXPECT_LT(starts[k - 1], starts[k]);
        EXPECT_LE(starts[k] - starts[k - 1], kMaxBlockSymbols);
        // Every start that stands was one of the split's.
        EXPECT_TRUE(std::find(split.begin(), split.end(), starts[k]) != split.end());
      }
      const uint64_t after = TotalBits(symbols, starts);
      // Each join that was made saved more than nothing once the block cost is counted.
      EXPECT_LT(int64_t(after), int64_t(before) + int64_t(cost * (split.size() - starts.size())))
          << "cost " << cost;
      if (cost == 0) {
        EXPECT_LE(after, before);
      }
      // Short forced blocks of one alphabet never pay for their tables: they are joined.
      EXPECT_LT(starts.size(), split.size());
    }
  }
}

TEST(BlockMerge, NeverJoinsPastTheBlockSizeLimit) {
  std::vector<LzSymbol> symbols(3 * kMaxBlockSymbols / 2, LiteralSymbol('a'));
  std::vector<size_t> starts;
  for (size_t a = 0; a < symbols.size(); a += kMaxBlockSymbols / 4) starts.push_back(a);
  MergeBlocks(symbols, 100000, &starts);
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : symbols.size();
    EXPECT_LE(end - starts[k], kMaxBlockSymbols);
  }
  EXPECT_EQ(starts.size(), 2u);  // six quarters: two blocks of at most four
}

TEST(EstimatedBlocks, CutsWhereTheStatisticsChange) {
  struct Case {
    size_t symbols, stretch;  // input (stretches of a multiple of 4,096, where a block may start)
    uint64_t block_cost;
    size_t fewest, most;  // blocks expected
  };
  const Case cases[] = {
      {60000, 60000, 500, 1, 1},      // one alphabet: one block
      {65536, 32768, 500, 2, 2},      // two: a block each
      {65536, 32768, 1000000, 1, 1},  // unless a block costs more than it saves
      {98304, 24576, 500, 4, 4},      // four
      {1, 1, 500, 1, 1},              // as few symbols as there can be
      {65537, 65537, 500, 2, 2},      // one over the limit
      {300000, 300000, 500, 5, 6},    // many times the limit: about as few as it allows
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(std::to_string(t.symbols) + " symbols, stretch " + std::to_string(t.stretch));
    const std::vector<LzSymbol> symbols = Symbols(t.symbols, t.stretch, uint32_t(t.symbols));
    StretchSymbols stretch;
    for (LzSymbol s : symbols) stretch.Add(s);
    std::vector<SymbolStats> stats;
    const std::vector<size_t> starts = EstimatedBlocks(stretch, t.block_cost, &stats);
    ASSERT_EQ(stats.size(), starts.size());
    ASSERT_GE(starts.size(), t.fewest);
    ASSERT_LE(starts.size(), t.most);
    EXPECT_EQ(starts[0], 0u);
    for (size_t k = 0; k < starts.size(); ++k) {
      size_t end = k + 1 < starts.size() ? starts[k + 1] : symbols.size();
      EXPECT_LT(starts[k], end);
      EXPECT_LE(end - starts[k], kMaxBlockSymbols);
      // The block's statistics are its own symbols' (its codes are built from them).
      SymbolStats own;
      own.Add(std::span(symbols).subspan(starts[k], end - starts[k]));
      EXPECT_TRUE(stats[k] == own) << k;
      if (t.stretch < t.symbols && k > 0) {
        EXPECT_NEAR(double(starts[k]), double(k * t.stretch), 4096.0);  // near its change
      }
    }
    if (t.stretch < t.symbols && starts.size() > 1) {
      EXPECT_LT(TotalBits(symbols, starts), TotalBits(symbols, {0}));
    }
  }
  StretchSymbols none;
  std::vector<SymbolStats> stats;
  EXPECT_TRUE(EstimatedBlocks(none, 500, &stats).empty());
}

}  // namespace
}  // namespace kez

// The optimal parser's builds: the wide inner loops must choose exactly the symbols of the
// plain one, or an archive would differ from one machine to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/cpu_features.h"
#include "codec/huffman_block.h"
#include "codec/optimal_parser.h"

namespace kez {
namespace {

using Bytes = std::vector<uint8_t>;

// Short repeats from a small alphabet (many short matches, most lengths ending inside a
// step of four), long copies with a changed byte now and then (matches of every length up
// to the longest, and past the length that is taken as found), and bytes with no repeats.
Bytes Input(int kind, size_t size) {
  std::mt19937 rng(uint32_t(kind) + 7);
  Bytes out;
  while (out.size() < size) {
    switch (kind) {
      case 0: out.push_back(uint8_t('a' + rng() % 5)); break;
      case 1: {
        if (out.size() < 600 || rng() % 4 == 0) {
          out.push_back(uint8_t(rng()));
          break;
        }
        size_t back = 1 + rng() % std::min<size_t>(out.size(), 20000);
        size_t len = 3 + rng() % 300;
        for (size_t k = 0; k < len; ++k) out.push_back(out[out.size() - back]);
        break;
      }
      default: out.push_back(uint8_t(rng()));
    }
  }
  out.resize(size);
  return out;
}

TEST(OptimalParser, EveryBuildChoosesTheSameSymbols) {
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE("input kind " + std::to_string(kind));
    const Bytes data = Input(kind, 100000);
    OptimalParser parser(data, 64, 256);
    parser.FindMatches(0, data.size());
    // Prices as the encoder makes them: from a first parse, a different model per block.
    std::vector<LzSymbol> greedy;
    parser.GreedyParse(&greedy);
    SymbolStats first, second;
    first.Add(std::span(greedy).first(greedy.size() / 2));
    second.Add(std::span(greedy).subspan(greedy.size() / 3));
    std::vector<CostModel> models(2);
    CostModelFromStats(first, &models[0]);
    CostModelFromStats(second, &models[1]);
    const std::vector<size_t> block_starts = {0, data.size() / 2};

    std::vector<LzSymbol> plain;
    parser.Parse(block_starts, models, &plain, ParserBuild::kPlain);
    size_t matches = 0;
    for (LzSymbol s : plain) matches += s.code >= 256;
    if (kind != 2) {
      EXPECT_GT(matches, plain.size() / 10);
    }
    std::vector<ParserBuild> builds = {ParserBuild::kFastest};
    if (HostCpu().bmi2_avx2) builds.push_back(ParserBuild::kAvx2);
    for (ParserBuild build : builds) {
      SCOPED_TRACE(build == ParserBuild::kAvx2 ? "AVX2 build" : "fastest build");
      std::vector<LzSymbol> wide;
      parser.Parse(block_starts, models, &wide, build);
      ASSERT_EQ(plain.size(), wide.size());
      for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(plain[i].code, wide[i].code) << "symbol " << i;
        ASSERT_EQ(plain[i].distance, wide[i].distance) << "symbol " << i;
      }
    }
  }
}

// The blocks' first symbols and statistics that a parse reports on its way back must be
// those of its own symbols: the encoder keeps or drops a parse by them. Every block is
// priced alike, so the symbols are the same whatever the blocks. Layouts with one block,
// blocks starting where symbols start (as the encoder cuts them), blocks cut inside long
// matches (which may leave a block empty), two blocks at the same byte and a block at the
// last byte.
TEST(OptimalParser, ReportsTheBlocksOfItsOwnSymbols) {
  const Bytes data = Input(1, 30000);
  OptimalParser parser(data, 64, 256);
  parser.FindMatches(0, data.size());
  std::vector<LzSymbol> greedy;
  parser.GreedyParse(&greedy);
  SymbolStats all;
  all.Add(greedy);
  std::vector<CostModel> models(6);
  for (CostModel& m : models) CostModelFromStats(all, &m);
  std::vector<LzSymbol> whole;
  parser.Parse(std::vector<size_t>{0}, std::span(models).first(1), &whole);
  std::vector<size_t> symbol_at;  // byte position where each symbol starts
  for (size_t i = 0, pos = 0; i < whole.size(); pos += SymbolLength(whole[i++]))
    symbol_at.push_back(pos);
  ASSERT_GT(whole.size(), 600u);
  const size_t n = data.size();
  const std::vector<std::vector<size_t>> layouts = {
      {0},
      {0, symbol_at[10], symbol_at[11], symbol_at[500]},
      {0, 701, 702, 703, 9000, 9001},
      {0, 5000, 5000, 20000},
      {0, n / 2, n - 1}};
  for (const std::vector<size_t>& starts : layouts) {
    SCOPED_TRACE("blocks " + std::to_string(starts.size()));
    std::vector<LzSymbol> symbols;
    std::vector<size_t> first;
    std::vector<SymbolStats> stats;
    parser.Parse(starts, std::span(models).first(starts.size()), &symbols, ParserBuild::kFastest,
                 &first, &stats);
    ASSERT_EQ(first.size(), starts.size());
    ASSERT_EQ(stats.size(), starts.size());
    // Each symbol belongs to the last block that starts at or before its first byte.
    size_t pos = 0, block = 0;
    std::vector<size_t> expect_first(starts.size(), symbols.size());
    std::vector<SymbolStats> expect(starts.size());
    for (size_t i = 0; i < symbols.size(); ++i) {
      while (block + 1 < starts.size() && starts[block + 1] <= pos) ++block;
      for (size_t k = 0; k <= block; ++k) expect_first[k] = std::min(expect_first[k], i);
      expect[block].Add(symbols[i]);
      pos += SymbolLength(symbols[i]);
    }
    for (size_t k = starts.size(); k-- > 1;)
      expect_first[k - 1] = std::min(expect_first[k - 1], expect_first[k]);
    EXPECT_EQ(first, expect_first);
    for (size_t k = 0; k < starts.size(); ++k) {
      EXPECT_TRUE(stats[k] == expect[k]) << "block " << k;
    }
  }
}

}  // namespace
}  // namespace kez

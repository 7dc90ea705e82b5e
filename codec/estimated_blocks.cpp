#include "codec/estimated_blocks.h"

#include <algorithm>

#include "codec/entropy_table.h"

namespace kez {
namespace {

// Rough table bits: a block's fixed fields, and each used symbol's length in the table.
constexpr double kHeaderBits = 60;
constexpr double kBitsPerUsedSymbol = 4;

// Estimated bits of one code's symbols (entropy) and table, for the counts a + b.
double CodeBits(const uint32_t* a, const uint32_t* b, unsigned n) {
  const EntropyTable& flog = EntropyTable::Get();
  uint32_t total = 0;
  unsigned used = 0;
  double sum = 0;
  // No test for the unused symbols (their term is 0), a branch as good as random.
  for (unsigned s = 0; s < n; ++s) {
    uint32_t f = a[s] + b[s];
    total += f;
    sum += flog(f);
    used += f != 0;
  }
  if (used < 2) return 10;  // sent as the one symbol; its symbols take no bits
  return flog(total) - sum + kBitsPerUsedSymbol * used;
}

// Estimated bits of a block with the statistics a + b (distance extra bits left out: they
// are the same however the symbols are cut into blocks).
double BlockEstimate(const SymbolStats& a, const SymbolStats& b) {
  return kHeaderBits + CodeBits(a.literal_length, b.literal_length, kLiteralLengthSymbols) +
         CodeBits(a.distance, b.distance, kDistanceSymbols);
}

struct Part {
  size_t start;
  size_t size;
  SymbolStats* stats;
  double bits;    // estimated
  double joined;  // estimated bits of this part joined with the next
  double gain;    // bits saved by that join, block cost included; negative: no join
};

}  // namespace

std::vector<size_t> EstimatedBlocks(StretchSymbols& stretch, uint64_t block_cost,
                                    std::vector<SymbolStats>* block_stats) {
  std::vector<size_t> starts;
  block_stats->clear();
  const size_t size = stretch.symbols().size();
  if (size == 0) return starts;
  // A last part of fewer than half a part's symbols goes with the one before, so that no
  // block of a few symbols pays for a table of its own.
  size_t n = stretch.parts();
  if (n > 1 && size - (n - 1) * StretchSymbols::kPart < StretchSymbols::kPart / 2) {
    stretch.part(n - 2).Add(stretch.part(n - 1));
    --n;
  }
  static const SymbolStats kNone;
  std::vector<Part> parts(n);
  for (size_t k = 0; k < n; ++k) {
    Part& p = parts[k];
    p.start = k * StretchSymbols::kPart;
    p.size = k + 1 < n ? StretchSymbols::kPart : size - p.start;
    p.stats = &stretch.part(k);
    p.bits = BlockEstimate(*p.stats, kNone);
  }
  auto rate = [&](size_t k) {
    Part& p = parts[k];
    p.gain = -1;
    if (k + 1 >= parts.size()) return;
    const Part& q = parts[k + 1];
    if (p.size + q.size > kMaxBlockSymbols) return;
    p.joined = BlockEstimate(*p.stats, *q.stats);
    p.gain = p.bits + q.bits + double(block_cost) - p.joined;
  };
  for (size_t k = 0; k < parts.size(); ++k) rate(k);
  for (;;) {
    size_t best = parts.size();
    for (size_t k = 0; k + 1 < parts.size(); ++k)
      if (parts[k].gain > 0 && (best == parts.size() || parts[k].gain > parts[best].gain)) best = k;
    if (best == parts.size()) break;
    Part& p = parts[best];
    const Part& q = parts[best + 1];
    p.stats->Add(*q.stats);
    p.size += q.size;
    p.bits = p.joined;
    parts.erase(parts.begin() + ptrdiff_t(best) + 1);
    rate(best);
    if (best > 0) rate(best - 1);
  }
  for (const Part& p : parts) {
    starts.push_back(p.start);
    block_stats->push_back(*p.stats);
  }
  return starts;
}

}  // namespace kez

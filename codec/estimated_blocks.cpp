#include "codec/estimated_blocks.h"

#include <algorithm>

#include "codec/entropy_table.h"

namespace kez {
namespace {

// Blocks start on multiples of this many symbols.
constexpr size_t kGrain = 2048;
constexpr unsigned kBins = kLiteralLengthSymbols + kDistanceSymbols;
// Rough table bits: a block's fixed fields, and each used symbol's length in the table.
constexpr double kHeaderBits = 60;
constexpr double kBitsPerUsedSymbol = 4;

// Estimated bits of one code's symbols (entropy) and table, for the counts a + b.
double CodeBits(const uint32_t* a, const uint32_t* b, unsigned n) {
  const EntropyTable& flog = EntropyTable::Get();
  uint32_t total = 0;
  unsigned used = 0;
  double sum = 0;
  for (unsigned s = 0; s < n; ++s) {
    uint32_t f = a[s] + b[s];
    if (f == 0) continue;
    total += f;
    sum += flog(f);
    ++used;
  }
  if (used < 2) return 10;  // sent as the one symbol; its symbols take no bits
  return flog(total) - sum + kBitsPerUsedSymbol * used;
}

// Estimated bits of a block with the counts a + b (distance extra bits left out: they are
// the same however the symbols are cut into blocks).
double BlockEstimate(const uint32_t* a, const uint32_t* b) {
  return kHeaderBits + CodeBits(a, b, kLiteralLengthSymbols) +
         CodeBits(a + kLiteralLengthSymbols, b + kLiteralLengthSymbols, kDistanceSymbols);
}

struct Part {
  size_t start;
  size_t size;
  uint32_t* counts;  // kBins of them
  double bits;       // estimated
  double joined;     // estimated bits of this part joined with the next
  double gain;       // bits saved by that join, block cost included; negative: no join
};

}  // namespace

std::vector<size_t> EstimatedBlocks(std::span<const LzSymbol> symbols, uint64_t block_cost) {
  std::vector<size_t> starts;
  if (symbols.empty()) return starts;
  // The last part takes the symbols left over, so that no block of a few symbols pays for
  // a table of its own.
  const size_t n = std::max<size_t>(symbols.size() / kGrain, 1);
  std::vector<uint32_t> counts(n * kBins, 0);
  static const uint32_t kNone[kBins] = {};
  std::vector<Part> parts(n);
  for (size_t k = 0; k < n; ++k) {
    Part& p = parts[k];
    p.start = k * kGrain;
    p.size = k + 1 < n ? kGrain : symbols.size() - p.start;
    p.counts = &counts[k * kBins];
    for (LzSymbol s : symbols.subspan(p.start, p.size)) {
      ++p.counts[s.code];
      if (s.code >= 256) ++p.counts[kLiteralLengthSymbols + DistanceSlot(s.distance)];
    }
    p.bits = BlockEstimate(p.counts, kNone);
  }
  auto rate = [&](size_t k) {
    Part& p = parts[k];
    p.gain = -1;
    if (k + 1 >= parts.size()) return;
    const Part& q = parts[k + 1];
    if (p.size + q.size > kMaxBlockSymbols) return;
    p.joined = BlockEstimate(p.counts, q.counts);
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
    for (unsigned i = 0; i < kBins; ++i) p.counts[i] += q.counts[i];
    p.size += q.size;
    p.bits = p.joined;
    parts.erase(parts.begin() + ptrdiff_t(best) + 1);
    rate(best);
    if (best > 0) rate(best - 1);
  }
  for (const Part& p : parts) starts.push_back(p.start);
  return starts;
}

}  // namespace kez

#include "codec/block_splitter.h"

#include <algorithm>
#include <cmath>

#include "codec/entropy_table.h"

namespace kez {
namespace {

constexpr unsigned kBins = kLiteralLengthSymbols + kDistanceSymbols;
// Split points lie on multiples of this many symbols.
constexpr size_t kGrain = 512;
// A split must save at least this many bits, beyond what the estimate expects, to be made.
constexpr double kMinSaving = 64;

// Running totals of the bins at every kGrain-th symbol, so that the statistics of any range
// between two such points come from one subtraction.
class PrefixStats {
 public:
  explicit PrefixStats(std::span<const LzSymbol> symbols) : size_(symbols.size()) {
    size_t points = (size_ + kGrain - 1) / kGrain + 1;
    totals_.assign(points * kBins, 0);
    std::vector<uint32_t> run(kBins, 0);
    for (size_t i = 0; i < size_; ++i) {
      if (i % kGrain == 0) std::copy(run.begin(), run.end(), &totals_[i / kGrain * kBins]);
      LzSymbol s = symbols[i];
      ++run[s.code];
      if (s.code >= 256) ++run[kLiteralLengthSymbols + DistanceSlot(s.distance)];
    }
    std::copy(run.begin(), run.end(), &totals_[(points - 1) * kBins]);
  }

  // Point index of a symbol index (a multiple of kGrain or the end).
  size_t Point(size_t index) const { return (index + kGrain - 1) / kGrain; }

  // Estimated bits of a block from symbol a to symbol b (both split points): the entropy of
  // its symbols, the distance extra bits and a rough table size.
  double Bits(size_t a, size_t b) const {
    const uint32_t* lo = &totals_[Point(a) * kBins];
    const uint32_t* hi = &totals_[Point(b) * kBins];
    const EntropyTable& e = EntropyTable::Get();
    double sum_ll = 0, sum_d = 0, bits = 0, extra = 0;
    unsigned used_ll = 0, used_d = 0;
    for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) {
      uint32_t f = hi[s] - lo[s];
      if (f == 0) continue;
      sum_ll += f;
      bits -= e(f);
      ++used_ll;
    }
    for (unsigned j = 0; j < kDistanceSymbols; ++j) {
      uint32_t f = hi[kLiteralLengthSymbols + j] - lo[kLiteralLengthSymbols + j];
      if (f == 0) continue;
      sum_d += f;
      bits -= e(f);
      extra += double(f) * DistanceExtraBits(j);
      ++used_d;
    }
    if (sum_ll > 0) bits += sum_ll * std::log2(sum_ll);
    if (sum_d > 0) bits += sum_d * std::log2(sum_d);
    return bits + extra + 60 + 4.0 * used_ll + 4.0 * used_d;
  }

 private:
  size_t size_;
  std::vector<uint32_t> totals_;
};

void Split(const PrefixStats& stats, size_t a, size_t b, unsigned candidates,
           std::vector<size_t>* starts) {
  size_t points = stats.Point(b) - stats.Point(a);
  if (points >= 2) {
    size_t step = std::max<size_t>(1, (points + candidates - 1) / candidates) * kGrain;
    double whole = stats.Bits(a, b);
    double best = whole;
    size_t best_at = 0;
    for (size_t c = a + step; c < b; c += step) {
      double bits = stats.Bits(a, c) + stats.Bits(c, b);
      if (bits < best) {
        best = bits;
        best_at = c;
      }
    }
    bool too_long = b - a > kMaxBlockSymbols;
    if (too_long && best_at == 0) best_at = a + (points / 2) * kGrain;
    if (best_at != 0 && (too_long || best + kMinSaving < whole)) {
      Split(stats, a, best_at, candidates, starts);
      Split(stats, best_at, b, candidates, starts);
      return;
    }
  }
  starts->push_back(a);
}

}  // namespace

std::vector<size_t> SplitBlocks(std::span<const LzSymbol> symbols, unsigned candidates) {
  std::vector<size_t> starts;
  if (symbols.empty()) return starts;
  PrefixStats stats(symbols);
  Split(stats, 0, symbols.size(), std::max(candidates, 1u), &starts);
  return starts;
}

void MergeBlocks(std::span<const LzSymbol> symbols, uint64_t block_cost,
                 std::vector<size_t>* starts, std::vector<SymbolStats>* kept_stats,
                 std::vector<uint64_t>* kept_bits) {
  const size_t n = starts->size();
  auto end_of = [&](size_t k) { return k + 1 < n ? (*starts)[k + 1] : symbols.size(); };
  // Per block still standing: its statistics, its exact bits, the next block standing, and
  // what joining it with that next one would change (bits, plus the cost saved).
  std::vector<SymbolStats> stats(n);
  std::vector<uint64_t> bits(n);
  std::vector<size_t> next(n), prev(n), size(n);
  std::vector<int64_t> gain(n, INT64_MIN);
  std::vector<uint64_t> joined_bits(n);  // of the block joined with the next, once rated
  std::vector<bool> alive(n, true);
  for (size_t k = 0; k < n; ++k) {
    stats[k].Add(symbols.subspan((*starts)[k], end_of(k) - (*starts)[k]));
    bits[k] = BlockBits(stats[k]);
    size[k] = end_of(k) - (*starts)[k];
    next[k] = k + 1;
    prev[k] = k - 1;  // wraps for the first, never used there
  }
  auto joined = [&](size_t k, SymbolStats* out) {
    *out = stats[k];
    out->Add(stats[next[k]]);
  };
  SymbolStats both;
  auto rate = [&](size_t k) {
    gain[k] = INT64_MIN;
    if (next[k] >= n || size[k] + size[next[k]] > kMaxBlockSymbols) return;
    joined(k, &both);
    joined_bits[k] = BlockBits(both);
    gain[k] = int64_t(bits[k] + bits[next[k]] + block_cost) - int64_t(joined_bits[k]);
  };
  for (size_t k = 0; k + 1 < n; ++k) rate(k);
  for (;;) {
    size_t best = n;
    for (size_t k = 0; k < n; ++k)
      if (alive[k] && gain[k] > 0 && (best == n || gain[k] > gain[best])) best = k;
    if (best == n) break;
    const size_t gone = next[best];
    stats[best].Add(stats[gone]);
    bits[best] = joined_bits[best];  // rated with these two blocks' statistics
    size[best] += size[gone];
    alive[gone] = false;
    next[best] = next[gone];
    if (next[best] < n) prev[next[best]] = best;
    rate(best);
    if (best > 0) rate(prev[best]);
  }
  std::vector<size_t> kept;
  if (kept_stats) kept_stats->clear();
  if (kept_bits) kept_bits->clear();
  for (size_t k = 0; k < n; ++k) {
    if (!alive[k]) continue;
    kept.push_back((*starts)[k]);
    if (kept_stats) kept_stats->push_back(stats[k]);
    if (kept_bits) kept_bits->push_back(bits[k]);
  }
  *starts = std::move(kept);
}

}  // namespace kez

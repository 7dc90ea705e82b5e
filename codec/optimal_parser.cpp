#include "codec/optimal_parser.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "codec/cpu_features.h"
#include "codec/decoder_io.h"
#include "codec/huffman_code.h"

namespace kez {
namespace {

constexpr uint32_t kCostScale = 16;
// A match at least this long is taken as found: the positions inside it are entered into
// the finder without a search, and the parse gets no other choices there.
constexpr uint32_t kTakeLength = 200;

// Matches are kept as length << 16 | offset, half the room of an LzMatch.
LzMatch Unpack(uint32_t m) { return {m >> 16, m & 0xFFFF}; }

// Nothing reached yet. Every step's price stays below 2^31 (a stretch's bits in sixteenths),
// so every entry, reached or not, is below 2^63 and compares the same signed or unsigned.
constexpr uint64_t kUnreached = INT64_MAX;

// The steps of one length in the entries of a parse, price << 32 | length << 16, per
// length from 0 to kMaxMatch and seven more, which the wide forms read past a match's end
// and leave alone. A step of a match then is this plus base << 32 | offset.
constexpr size_t kLengthSteps = kMaxMatch + 8;

// Offers the steps of one match, lengths from to to, to the positions they reach (reach[len]
// is the entry of the position len bytes on): each keeps the cheaper of its own and the
// step's, the shorter step on a tie. Every parse offers every length of every match at
// every position, most of method 1's time; the wide forms take four (AVX2) or eight
// (AVX-512) lengths at a time and give the same entries.
struct OfferPlain {
  [[gnu::always_inline]] static void Run(uint64_t* reach, const uint64_t* length_steps,
                                         uint64_t match, uint32_t from, uint32_t to) {
    for (uint32_t len = from; len <= to; ++len)
      reach[len] = std::min(reach[len], length_steps[len] + match);
  }
};

// The pieces that a parse reads, for the loop below.
struct ParseInput {
  const uint8_t* bytes;
  size_t n;
  size_t begin;
  std::span<const size_t> block_starts;
  std::span<const CostModel> models;
  const uint64_t* length_steps;  // kLengthSteps per model
  const uint8_t* match_count;  // per position
  const uint32_t* matches;
};

// One position's steps: the literal and every length of every match, priced by model. The
// literal step into the next position is kept in a register, not written to the next entry
// and read back at once (the parse of text takes 0.92 of the time so). Near the end
// (kNearEnd) the matches are cut to the bytes that are left.
template <typename Offer, bool kNearEnd>
[[gnu::always_inline]] inline void Step(const ParseInput& in, const CostModel* model,
                                        const uint64_t* length_steps, size_t i, uint64_t* entry,
                                        uint32_t* steps, uint64_t& literal, uint32_t& next) {
  const uint64_t reached = std::min(*entry, literal);
  steps[i] = uint32_t(reached);
  const uint64_t here = reached >> 32;
  literal = (here + model->literal_length[in.bytes[i]]) << 32 | 1u << 16;
  uint32_t k = next;
  const uint32_t end = next += in.match_count[i];
  if (k == end) return;
  uint32_t shorter = kMinMatch - 1;
  const uint32_t room = kNearEnd ? uint32_t(std::min<size_t>(in.n - i, kMaxMatch)) : kMaxMatch;
  do {
    const LzMatch m = Unpack(in.matches[k]);
    const uint32_t longest = kNearEnd ? std::min(m.length, room) : m.length;
    const uint64_t base = here + model->distance_slot[DistanceSlot(m.offset - 1)];
    Offer::Run(entry, length_steps, base << 32 | m.offset, shorter + 1, longest);
    shorter = longest;
  } while (++k < end && (!kNearEnd || shorter < room));
}

// The entries of a parse are kept for a window of positions: kSlide of them and the
// kAhead after the last, which its steps may reach (the wide forms read seven more). Every
// kSlide positions the window moves up. The entries of a whole stretch would take 2 MB
// and be read back from beyond the second-level cache; the window stays near.
constexpr size_t kSlide = 4096;
constexpr size_t kAhead = kMaxMatch + 16;
constexpr size_t kWindowEntries = kSlide + kAhead;

// The forward pass: the cheapest way to reach each position; steps[i] receives the step that
// reaches position i best. window holds kWindowEntries entries.
template <typename Offer>
inline void Forward(const ParseInput& in, uint64_t* window, uint32_t* steps) {
  std::fill(window, window + kWindowEntries, kUnreached);
  window[0] = 0;
  size_t origin = 0;  // the position of window[0]
  auto entry = [&](size_t i) {
    if (i - origin == kSlide) {
      std::copy(window + kSlide, window + kWindowEntries, window);
      std::fill(window + kAhead, window + kWindowEntries, kUnreached);
      origin += kSlide;
    }
    return window + (i - origin);
  };
  const size_t near_end = in.n > kMaxMatch ? in.n - kMaxMatch : 0;
  uint64_t literal = kUnreached;
  uint32_t next = 0;  // the first match of position i
  size_t i = 0;
  for (size_t block = 0; i < in.n; ++block) {
    // The blocks that start at or before i do not price anything.
    while (block + 1 < in.block_starts.size() && in.block_starts[block + 1] <= in.begin + i)
      ++block;
    const size_t stop = block + 1 < in.block_starts.size()
                            ? std::min(in.n, in.block_starts[block + 1] - in.begin)
                            : in.n;
    const CostModel* model = &in.models[block];
    const uint64_t* length_steps = in.length_steps + block * kLengthSteps;
    for (const size_t fast_stop = std::min(stop, near_end); i < fast_stop; ++i)
      Step<Offer, false>(in, model, length_steps, i, entry(i), steps, literal, next);
    for (; i < stop; ++i)
      Step<Offer, true>(in, model, length_steps, i, entry(i), steps, literal, next);
  }
  steps[in.n] = uint32_t(std::min(window[in.n - origin], literal));
}

// Each build of the pass is flattened, so that the offers are inlined into it, wide ones too.
[[gnu::flatten]] void ForwardPlain(const ParseInput& in, uint64_t* best, uint32_t* steps) {
  Forward<OfferPlain>(in, best, steps);
}

#if defined(__x86_64__)
struct OfferAvx2 {
  __attribute__((target("avx2"))) static void Run(uint64_t* reach, const uint64_t* length_steps,
                                                  uint64_t match, uint32_t from, uint32_t to) {
    uint32_t len = from;
    const __m256i vmatch = _mm256_set1_epi64x(int64_t(match));
    for (; len + 3 <= to; len += 4) {
      __m256i c = _mm256_add_epi64(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(length_steps + len)), vmatch);
      __m256i* at = reinterpret_cast<__m256i*>(reach + len);
      __m256i r = _mm256_loadu_si256(at);
      // Signed, which is the same here: every entry is below 2^63.
      _mm256_storeu_si256(at, _mm256_blendv_epi8(r, c, _mm256_cmpgt_epi64(r, c)));
    }
    OfferPlain::Run(reach, length_steps, match, len, to);
  }
};

// With AVX-512, eight lengths at a time, and the last lengths of a match (and the many
// short matches) go in one masked step too: 0.90 (text) and 0.97 (binaries) of the time of
// four lanes. Only the store is masked: the parse takes 0.94 of the time of masked loads,
// and the entries and steps past a match's end are there to be read. The zero-masked min
// over all lanes is the plain instruction; GCC 12 warns about the plain form's
// deliberately undefined source operand once it is inlined.
struct OfferMasked {
  __attribute__((target("avx512f,avx512vl,bmi2"))) static void Run(uint64_t* reach,
                                                                   const uint64_t* length_steps,
                                                                   uint64_t match,
                                                                   uint32_t from, uint32_t to) {
    const __m512i vmatch = _mm512_set1_epi64(int64_t(match));
    for (uint32_t len = from; len <= to; len += 8) {
      const __mmask8 lanes = __mmask8(_bzhi_u32(0xFF, to - len + 1));
      __m512i c = _mm512_add_epi64(_mm512_loadu_si512(length_steps + len), vmatch);
      __m512i r = _mm512_loadu_si512(reach + len);
      _mm512_mask_storeu_epi64(reach + len, lanes, _mm512_maskz_min_epu64(0xFF, r, c));
    }
  }
};

[[gnu::flatten]] __attribute__((target("avx512f,avx512vl,bmi2"))) void ForwardMasked(
    const ParseInput& in, uint64_t* best, uint32_t* steps) {
  Forward<OfferMasked>(in, best, steps);
}

[[gnu::flatten]] __attribute__((target("avx2"))) void ForwardAvx2(const ParseInput& in,
                                                                  uint64_t* best,
                                                                  uint32_t* steps) {
  Forward<OfferAvx2>(in, best, steps);
}
#endif

using ForwardFn = void (*)(const ParseInput&, uint64_t*, uint32_t*);

ForwardFn ChooseForward() {
#if defined(__x86_64__)
  if (HostCpu().avx512vl && HostCpu().bmi2_avx2) return ForwardMasked;
  if (HostCpu().bmi2_avx2) return ForwardAvx2;
#endif
  return ForwardPlain;
}

}  // namespace

// Prices from the information content of each symbol, -log2 of its share, which the code
// lengths follow closely and which rates the symbols between two lengths more fairly. An
// unused symbol is priced as if it had half an occurrence. No symbol of a code with two or
// more used symbols costs less than a bit; the one symbol of a code with one costs nothing.
void CostModelFromStats(const SymbolStats& stats, CostModel* model) {
  auto fill = [](const uint32_t* freq, unsigned n, uint32_t* prices) {
    double total = 0;
    unsigned used = 0;
    for (unsigned s = 0; s < n; ++s) {
      total += freq[s];
      used += freq[s] != 0;
    }
    if (used == 0) {
      std::fill(prices, prices + n, kCostScale);
      return;
    }
    const double lowest = used >= 2 ? kCostScale : 0;
    const double highest = kMaxCodeBits * kCostScale;
    for (unsigned s = 0; s < n; ++s) {
      double share = (freq[s] != 0 ? freq[s] : 0.5) / total;
      prices[s] = uint32_t(std::clamp(-std::log2(share) * kCostScale, lowest, highest));
    }
  };
  fill(stats.literal_length, kLiteralLengthSymbols, model->literal_length);
  fill(stats.distance, kDistanceSymbols, model->distance_slot);
  for (unsigned j = 0; j < kDistanceSymbols; ++j)
    model->distance_slot[j] += DistanceExtraBits(j) * kCostScale;
}

OptimalParser::OptimalParser(std::span<const uint8_t> data, uint32_t max_depth,
                             uint32_t nice_length)
    : data_(data), finder_(data, kDictionarySize, max_depth, nice_length) {}

void OptimalParser::EnterHistory(size_t end) {
  for (size_t pos = end_; pos < end; ++pos) finder_.Skip(pos);
  begin_ = end_ = end;
}

void OptimalParser::FindMatches(size_t begin, size_t end) {
  begin_ = begin;
  end_ = end;
  match_count_.clear();
  matches_.clear();
  LzMatch found[kMaxMatch];
  size_t pos = begin;
  while (pos < end) {
    size_t n = finder_.FindAll(pos, found);
    match_count_.push_back(uint8_t(n));
    for (size_t k = 0; k < n; ++k) matches_.push_back(found[k].length << 16 | found[k].offset);
    ++pos;
    if (n != 0 && found[n - 1].length >= kTakeLength) {
      size_t stop = std::min(pos - 1 + found[n - 1].length, end);
      for (; pos < stop; ++pos) {
        match_count_.push_back(0);
        finder_.Skip(pos);
      }
    }
  }
}

void OptimalParser::Parse(std::span<const size_t> block_starts, std::span<const CostModel> models,
                          std::vector<LzSymbol>* out, ParserBuild build,
                          std::vector<size_t>* symbol_starts, std::vector<SymbolStats>* stats) {
  const size_t n = end_ - begin_;
  static const ForwardFn fastest = ChooseForward();
  ForwardFn forward = fastest;
  if (build == ParserBuild::kPlain) forward = ForwardPlain;
#if defined(__x86_64__)
  if (build == ParserBuild::kAvx2) forward = ForwardAvx2;
#endif
  // Per position: the cheapest price found to reach it (high half) and the step that does
  // (length << 16 | offset), so that one comparison keeps both, the shorter step on a tie.
  best_.resize(kWindowEntries);
  steps_.resize(n + 1);
  length_steps_.assign(models.size() * kLengthSteps, 0);
  for (size_t k = 0; k < models.size(); ++k)
    for (uint32_t len = kMinMatch; len <= kMaxMatch; ++len)
      length_steps_[k * kLengthSteps + len] =
          uint64_t(models[k].literal_length[253 + len]) << 32 | len << 16;
  const uint8_t* bytes = data_.data() + begin_;
  forward({bytes, n, begin_, block_starts, models, length_steps_.data(), match_count_.data(),
           matches_.data()},
          best_.data(), steps_.data());
  out->clear();
  auto back = [&](auto&& tally) {
    for (size_t i = n; i > 0;) {
      uint32_t len = steps_[i] >> 16;
      uint32_t offset = steps_[i] & 0xFFFF;
      i -= len;
      const LzSymbol s = len == 1 ? LiteralSymbol(bytes[i]) : MatchSymbol(len, offset);
      out->push_back(s);
      tally(i, s);
    }
  };
  if (symbol_starts == nullptr || stats == nullptr) {
    back([](size_t, LzSymbol) {});
  } else {
    // Counted per block on the way back, then turned into the index of each block's first
    // symbol.
    symbol_starts->assign(block_starts.size(), 0);
    stats->assign(block_starts.size(), SymbolStats{});
    size_t block = block_starts.size() - 1;
    back([&](size_t i, LzSymbol s) {
      while (block > 0 && begin_ + i < block_starts[block]) --block;
      ++(*symbol_starts)[block];
      (*stats)[block].Add(s);
    });
    size_t first = 0;
    for (size_t& k : *symbol_starts) first += std::exchange(k, first);
  }
  std::reverse(out->begin(), out->end());
}

void OptimalParser::GreedyParse(std::vector<LzSymbol>* out) const {
  out->clear();
  const size_t n = end_ - begin_;
  uint32_t k = 0;  // the first match of position i
  for (size_t i = 0; i < n;) {
    if (match_count_[i] != 0) {
      LzMatch m = Unpack(matches_[k + match_count_[i] - 1]);
      uint32_t len = uint32_t(std::min<size_t>(m.length, n - i));
      if (len >= kMinMatch) {
        out->push_back(MatchSymbol(len, m.offset));
        for (size_t stop = i + len; i < stop; ++i) k += match_count_[i];
        continue;
      }
    }
    out->push_back(LiteralSymbol(data_[begin_ + i]));
    k += match_count_[i++];
  }
}

}  // namespace kez

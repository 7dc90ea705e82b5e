#include "codec/optimal_parser.h"

#include <algorithm>
#include <cmath>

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
  first_match_.clear();
  matches_.clear();
  LzMatch found[kMaxMatch];
  size_t pos = begin;
  while (pos < end) {
    first_match_.push_back(uint32_t(matches_.size()));
    size_t n = finder_.FindAll(pos, found);
    for (size_t k = 0; k < n; ++k) matches_.push_back(found[k].length << 16 | found[k].offset);
    ++pos;
    if (n != 0 && found[n - 1].length >= kTakeLength) {
      size_t stop = std::min(pos - 1 + found[n - 1].length, end);
      for (; pos < stop; ++pos) {
        first_match_.push_back(uint32_t(matches_.size()));
        finder_.Skip(pos);
      }
    }
  }
  first_match_.push_back(uint32_t(matches_.size()));
}

void OptimalParser::Parse(std::span<const size_t> block_starts, std::span<const CostModel> models,
                          std::vector<LzSymbol>* out) {
  const size_t n = end_ - begin_;
  // Per position: the cheapest price found to reach it (high half) and the step that does
  // (length << 16 | offset), so that one comparison keeps both, the shorter step on a tie.
  best_.assign(n + 1, UINT64_MAX);
  best_[0] = 0;
  const uint8_t* bytes = data_.data() + begin_;
  size_t block = 0;
  const CostModel* model = &models[0];
  for (size_t i = 0; i < n; ++i) {
    while (block + 1 < block_starts.size() && begin_ + i >= block_starts[block + 1])
      model = &models[++block];
    const uint64_t here = best_[i] >> 32;
    best_[i + 1] =
        std::min(best_[i + 1], (here + model->literal_length[bytes[i]]) << 32 | 1u << 16);
    uint32_t shorter = kMinMatch - 1;
    const uint32_t room = uint32_t(std::min<size_t>(n - i, kMaxMatch));
    uint64_t* reach = &best_[i];
    const uint32_t* length_price = &model->literal_length[253];
    for (uint32_t k = first_match_[i]; k < first_match_[i + 1] && shorter < room; ++k) {
      const LzMatch m = Unpack(matches_[k]);
      const uint32_t longest = std::min(m.length, room);
      const uint64_t base = here + model->distance_slot[DistanceSlot(m.offset - 1)];
      for (uint32_t len = shorter + 1; len <= longest; ++len) {
        uint64_t c = (base + length_price[len]) << 32 | len << 16 | m.offset;
        reach[len] = std::min(reach[len], c);
      }
      shorter = longest;
    }
  }
  out->clear();
  for (size_t i = n; i > 0;) {
    uint32_t len = uint32_t(best_[i] >> 16) & 0xFFFF;
    uint32_t offset = uint32_t(best_[i]) & 0xFFFF;
    i -= len;
    out->push_back(len == 1 ? LiteralSymbol(bytes[i]) : MatchSymbol(len, offset));
  }
  std::reverse(out->begin(), out->end());
}

void OptimalParser::GreedyParse(std::vector<LzSymbol>* out) const {
  out->clear();
  const size_t n = end_ - begin_;
  for (size_t i = 0; i < n;) {
    uint32_t k = first_match_[i + 1];
    if (k > first_match_[i]) {
      LzMatch m = Unpack(matches_[k - 1]);
      uint32_t len = uint32_t(std::min<size_t>(m.length, n - i));
      if (len >= kMinMatch) {
        out->push_back(MatchSymbol(len, m.offset));
        i += len;
        continue;
      }
    }
    out->push_back(LiteralSymbol(data_[begin_ + i]));
    ++i;
  }
}

}  // namespace kez

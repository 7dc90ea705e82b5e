#include "codec/huffman_block.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/huffman_code.h"

namespace kez {
namespace {

// The code-length code is followed by a 2-bit zero run after this many lengths.
constexpr unsigned kZeroRunAfter = 3;
// Code-length symbols: 0 one zero length, 1 a run of 3 to 18, 2 a run of 20 to 531, c >= 3
// the length c - 2.
constexpr unsigned kShortRunMin = 3;
constexpr unsigned kLongRunMin = 20;

// Bits of one length of the code-length or distance code: 3 bits, and from 7 on one more
// bit for every step and a closing 0 bit.
unsigned SmallLengthBits(unsigned len) { return len < 7 ? 3 : len - 3; }

void PutSmallLength(BitWriter& out, unsigned len) {
  if (len < 7) {
    out.Put(len, 3);
  } else {
    out.Put(7, 3);
    out.PutOnes(len - 7);
    out.Put(0, 1);
  }
}

// Lengths that are sent for a code: up to the last used symbol.
unsigned SentCount(std::span<const uint8_t> lengths) {
  unsigned n = unsigned(lengths.size());
  while (n > 0 && lengths[n - 1] == 0) --n;
  return n;
}

// The zero lengths right after the third one that the 2-bit run covers.
unsigned ZeroRunAfterThird(std::span<const uint8_t> lengths, unsigned n) {
  unsigned k = 0;
  while (k < 3 && kZeroRunAfter + k < n && lengths[kZeroRunAfter + k] == 0) ++k;
  return k;
}

// Table bits of a code-length or distance code sent as lengths (5-bit count).
uint64_t SmallTableBits(std::span<const uint8_t> lengths, bool zero_run) {
  unsigned n = SentCount(lengths);
  uint64_t bits = 5;
  for (unsigned i = 0; i < n; ++i) {
    bits += SmallLengthBits(lengths[i]);
    if (zero_run && i + 1 == kZeroRunAfter) {
      bits += 2;
      i += ZeroRunAfterThird(lengths, n);
    }
  }
  return bits;
}

// Lengths for a small code (code-length or distance), choosing the length limit that makes
// table and coded symbols smallest together: long lengths cost many bits in the table.
// Returns the number of used symbols.
unsigned BuildSmallCode(std::span<const uint32_t> freq, bool zero_run, std::span<uint8_t> out) {
  unsigned used = BuildCodeLengths(freq, kMaxCodeBits, out);
  if (used < 2) return used;
  unsigned max_len = *std::max_element(out.begin(), out.end());
  uint8_t trial[kCodeLengthSymbols];
  std::span<uint8_t> lengths(trial, out.size());
  uint64_t best = UINT64_MAX;
  for (unsigned limit = max_len; limit >= 1 && (1u << limit) >= used; --limit) {
    BuildCodeLengths(freq, limit, lengths);
    uint64_t bits = SmallTableBits(lengths, zero_run);
    for (size_t s = 0; s < freq.size(); ++s) bits += uint64_t(freq[s]) * lengths[s];
    if (bits < best) {
      best = bits;
      std::copy(lengths.begin(), lengths.end(), out.begin());
    }
  }
  return used;
}

struct RunToken {
  uint8_t symbol;      // code-length symbol
  uint8_t extra_bits;  // 0, 4 or 9
  uint16_t extra;
};

// The code-length symbols of a literal/length code's lengths: at most one per length (a
// run of 19 zeros, sent as a single zero and a run of 18, covers 19 lengths with two). In a
// fixed array: the encoder plans block tables thousands of times while it weighs splits.
class TokenList {
 public:
  void clear() { size_ = 0; }
  void push_back(RunToken t) { items_[size_++] = t; }
  const RunToken* begin() const { return items_; }
  const RunToken* end() const { return items_ + size_; }

 private:
  RunToken items_[kLiteralLengthSymbols];
  unsigned size_ = 0;
};

// Everything a block's tables consist of.
struct BlockPlan {
  BlockCodes codes;
  unsigned literal_length_used = 0;
  unsigned distance_used = 0;
  unsigned single_literal_length = 0;  // the symbol when only one is used
  unsigned single_distance = 0;
  unsigned literal_length_sent = 0;  // count field of the literal/length code
  TokenList tokens;                  // the literal/length lengths in code-length symbols
  uint8_t code_length[kCodeLengthSymbols] = {};
  unsigned code_length_used = 0;
  unsigned single_code_length = 0;
};

unsigned OnlyUsed(std::span<const uint32_t> freq) {
  for (unsigned s = 0; s < freq.size(); ++s)
    if (freq[s] != 0) return s;
  return 0;
}

// The code-length symbols that send the lengths of a literal/length code; returns the number
// of lengths sent.
unsigned PlanTokens(std::span<const uint8_t> lengths, TokenList* tokens) {
  unsigned n = SentCount(lengths);
  tokens->clear();
  for (unsigned i = 0; i < n;) {
    if (lengths[i] != 0) {
      tokens->push_back({uint8_t(lengths[i] + 2), 0, 0});
      ++i;
      continue;
    }
    unsigned run = 1;
    while (i + run < n && lengths[i + run] == 0) ++run;  // ends before n: lengths[n-1] != 0
    i += run;
    if (run == kLongRunMin - 1) {  // 19 has no run code of its own
      tokens->push_back({0, 0, 0});
      --run;
    }
    if (run >= kLongRunMin) {
      tokens->push_back({2, 9, uint16_t(run - kLongRunMin)});
    } else if (run >= kShortRunMin) {
      tokens->push_back({1, 4, uint16_t(run - kShortRunMin)});
    } else {
      for (unsigned k = 0; k < run; ++k) tokens->push_back({0, 0, 0});
    }
  }
  return n;
}

constexpr unsigned kShapeReach = 2;

// Bits of a code-length code for these frequencies, its table and the coded symbols
// together: with the plain Huffman lengths, which BuildSmallCode may still better by a few
// bits, for a quick measure while the literal/length code is shaped.
uint64_t CodeLengthCodeBits(std::span<const uint32_t> freq) {
  uint8_t lengths[kCodeLengthSymbols];
  std::span<uint8_t> out(lengths, freq.size());
  if (BuildCodeLengths(freq, kMaxCodeBits, out) < 2) return 10;
  uint64_t bits = SmallTableBits(out, true);
  for (size_t s = 0; s < freq.size(); ++s) bits += uint64_t(freq[s]) * lengths[s];
  return bits;
}

// Reshapes a literal/length code so that the block, its table included, takes fewest bits.
// Every used symbol sends its length as one code-length symbol, so a length that few
// symbols have is dear in the table, which the Huffman lengths, best for the coded symbols
// alone, do not weigh. The lengths stay in order of frequency, so that only the number of
// symbols of each length matters to the table. The search joins two codes of one length
// into one a level shorter and splits a code of another length into two a level longer,
// which keeps the code space exactly full, for as long as such a move saves bits; the two
// lengths lie at most kShapeReach levels apart (farther moves saved next to nothing on
// text and binaries, and every move tried builds a code-length code). freq and lengths are
// those of a literal/length code, kLiteralLengthSymbols long.
void ShapeForTable(std::span<const uint32_t> freq, std::span<uint8_t> lengths) {
  // Used symbols by decreasing frequency, then symbol: ~frequency << 32 | symbol.
  uint64_t order[kLiteralLengthSymbols];
  size_t used = 0;
  int count[kMaxCodeBits + 1] = {};
  for (uint32_t s = 0; s < freq.size(); ++s) {
    if (lengths[s] == 0) continue;
    order[used++] = uint64_t(~freq[s]) << 32 | s;
    ++count[lengths[s]];
  }
  std::sort(order, order + used);
  uint64_t below[kLiteralLengthSymbols + 1];  // frequency of the first i symbols
  below[0] = 0;
  for (size_t i = 0; i < used; ++i) below[i + 1] = below[i] + freq[uint32_t(order[i])];

  // The zero runs between the used symbols stay as they are.
  uint32_t cl_freq[kCodeLengthSymbols] = {};
  TokenList tokens;
  PlanTokens(lengths, &tokens);
  for (const RunToken& t : tokens)
    if (t.symbol < 3) ++cl_freq[t.symbol];
  auto cost = [&](const int* n) {
    uint64_t bits = 0;
    size_t i = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      bits += len * (below[i + n[len]] - below[i]);
      i += n[len];
      cl_freq[len + 2] = uint32_t(n[len]);
    }
    return bits + CodeLengthCodeBits(cl_freq);
  };
  uint64_t best = cost(count);
  bool reshaped = false;
  for (bool moved = true; moved; reshaped |= moved) {
    moved = false;
    for (unsigned join = 1; join < kMaxCodeBits; ++join) {
      for (unsigned split = 1; split < kMaxCodeBits; ++split) {
        if (join == split || join > split + kShapeReach || split > join + kShapeReach) continue;
        int trial[kMaxCodeBits + 1];
        std::copy(count, count + kMaxCodeBits + 1, trial);
        trial[join] += 1;
        trial[join + 1] -= 2;
        trial[split] -= 1;
        trial[split + 1] += 2;
        if (trial[join + 1] < 0 || trial[split] < 0) continue;
        uint64_t bits = cost(trial);
        if (bits < best) {
          best = bits;
          std::copy(trial, trial + kMaxCodeBits + 1, count);
          moved = true;
        }
      }
    }
  }
  if (!reshaped) return;
  size_t i = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len)
    for (int k = 0; k < count[len]; ++k) lengths[uint32_t(order[i++])] = uint8_t(len);
}

void Plan(const SymbolStats& stats, TableShaping shaping, BlockPlan* plan) {
  BuildBlockCodes(stats, &plan->codes, shaping);
  plan->literal_length_used = 0;
  for (uint32_t f : stats.literal_length) plan->literal_length_used += f != 0;
  plan->distance_used = 0;
  for (uint32_t f : stats.distance) plan->distance_used += f != 0;
  plan->single_literal_length = OnlyUsed(stats.literal_length);
  plan->single_distance = OnlyUsed(stats.distance);
  if (plan->literal_length_used < 2) {
    plan->tokens.clear();
    plan->code_length_used = 0;
    plan->single_code_length = 0;
    return;
  }
  plan->literal_length_sent = PlanTokens(plan->codes.literal_length, &plan->tokens);
  uint32_t freq[kCodeLengthSymbols] = {};
  for (const RunToken& t : plan->tokens) ++freq[t.symbol];
  plan->code_length_used = BuildSmallCode(freq, true, plan->code_length);
  plan->single_code_length = OnlyUsed(freq);
}

// A code with one used symbol (or none) is sent as that symbol alone: a count of 0 and the
// value; its symbols then take no bits. Every other code fills its code space exactly.
uint64_t SmallCodeTableBits(std::span<const uint8_t> lengths, unsigned used, bool zero_run) {
  return used < 2 ? 10 : SmallTableBits(lengths, zero_run);
}

uint64_t TableBits(const BlockPlan& plan) {
  uint64_t bits = 16;  // symbol count
  bits += SmallCodeTableBits(plan.code_length, plan.code_length_used, true);
  if (plan.literal_length_used < 2) {
    bits += 18;
  } else {
    bits += 9;
    for (const RunToken& t : plan.tokens) bits += plan.code_length[t.symbol] + t.extra_bits;
  }
  bits += SmallCodeTableBits(plan.codes.distance, plan.distance_used, false);
  return bits;
}

void PutSmallCode(BitWriter& out, std::span<const uint8_t> lengths, unsigned used, unsigned single,
                  bool zero_run) {
  if (used < 2) {
    out.Put(0, 5);
    out.Put(single, 5);
    return;
  }
  unsigned n = SentCount(lengths);
  out.Put(n, 5);
  for (unsigned i = 0; i < n; ++i) {
    PutSmallLength(out, lengths[i]);
    if (zero_run && i + 1 == kZeroRunAfter) {
      unsigned k = ZeroRunAfterThird(lengths, n);
      out.Put(k, 2);
      i += k;
    }
  }
}

// The coded symbols of a block. Each symbol goes out as one field of at most 47 bits (its
// code, then for a match the distance code and extra bits; a literal's distance part is
// empty rather than a branch, which literals and matches mixed at random mispredict),
// gathered at the top of a 64-bit word from which the whole bytes go to a small buffer
// without a test, the buffer then handed to the stream 32 bits at a time. A Put for each
// code, with its test for a full word, took three times as long.
class SymbolWriter {
 public:
  SymbolWriter(const uint16_t* ll_codes, const uint8_t* ll_lengths, const uint16_t* dist_codes,
               const uint8_t* dist_lengths)
      : ll_codes_(ll_codes), ll_lengths_(ll_lengths) {
    for (unsigned slot = 0; slot < kDistanceSymbols; ++slot) {
      const unsigned extra = DistanceExtraBits(slot);
      dist_field_[slot] = uint32_t(dist_codes[slot]) << extra;
      dist_bits_[slot] = dist_lengths[slot] + extra;
    }
  }

  void Write(BitWriter& out, std::span<const LzSymbol> symbols) {
    uint64_t word = 0;     // the pending bits at the top, the rest zero
    unsigned pending = 0;  // below 8 between symbols
    for (size_t a = 0; a < symbols.size(); a += kChunk) {
      uint8_t* p = buffer_;
      for (LzSymbol s : symbols.subspan(a, std::min(kChunk, symbols.size() - a))) {
        const uint32_t match = s.code >= 256;
        const unsigned slot = DistanceSlot(s.distance);
        const uint32_t extra = s.distance & ((1u << DistanceExtraBits(slot)) - 1);
        const unsigned dist_bits = dist_bits_[slot] * match;
        const uint64_t field = uint64_t(ll_codes_[s.code]) << dist_bits |
                               uint64_t((dist_field_[slot] | extra) * match);
        const unsigned bits = ll_lengths_[s.code] + dist_bits;
        // Two shifts, as bits may be 0 with nothing pending (a code of one symbol), and a
        // field of no bits is 0.
        word |= field << 1 << (63 - pending - bits);
        pending += bits;
        const uint64_t big = std::endian::native == std::endian::big ? word : Swap(word);
        std::memcpy(p, &big, 8);
        p += pending >> 3;
        word <<= pending & ~7u;
        pending &= 7;
      }
      const uint8_t* q = buffer_;
      for (; q + 4 <= p; q += 4) out.Put(uint32_t(q[0]) << 24 | q[1] << 16 | q[2] << 8 | q[3], 32);
      for (; q < p; ++q) out.Put(*q, 8);
    }
    if (pending > 0) out.Put(uint32_t(word >> (64 - pending)), pending);
  }

 private:
  static constexpr size_t kChunk = 1024;
  static uint64_t Swap(uint64_t v) { return __builtin_bswap64(v); }

  const uint16_t* ll_codes_;
  const uint8_t* ll_lengths_;
  uint32_t dist_field_[kDistanceSymbols];  // the distance code above its extra bits
  unsigned dist_bits_[kDistanceSymbols];
  uint8_t buffer_[kChunk * 6 + 8];  // 47 bits a symbol at most, and the last word's spill
};

}  // namespace

void BuildBlockCodes(const SymbolStats& stats, BlockCodes* codes, TableShaping shaping) {
  if (BuildCodeLengths(stats.literal_length, kMaxCodeBits, codes->literal_length) >= 2 &&
      shaping == TableShaping::kShaped)
    ShapeForTable(stats.literal_length, codes->literal_length);
  BuildSmallCode(stats.distance, false, codes->distance);
}

uint64_t BlockBits(const SymbolStats& stats) {
  BlockPlan plan;
  Plan(stats, TableShaping::kShaped, &plan);
  uint64_t bits = TableBits(plan);
  for (unsigned s = 0; s < kLiteralLengthSymbols; ++s)
    bits += uint64_t(stats.literal_length[s]) * plan.codes.literal_length[s];
  for (unsigned j = 0; j < kDistanceSymbols; ++j)
    bits += uint64_t(stats.distance[j]) * (plan.codes.distance[j] + DistanceExtraBits(j));
  return bits;
}

void WriteBlock(BitWriter& out, std::span<const LzSymbol> symbols) {
  SymbolStats stats;
  stats.Add(symbols);
  WriteBlock(out, symbols, stats, TableShaping::kShaped);
}

void WriteBlock(BitWriter& out, std::span<const LzSymbol> symbols, const SymbolStats& stats,
                TableShaping shaping) {
  BlockPlan plan;
  Plan(stats, shaping, &plan);

  out.Put(uint32_t(symbols.size()) & 0xFFFF, 16);  // 65,536 is sent as 0
  PutSmallCode(out, plan.code_length, plan.code_length_used, plan.single_code_length, true);
  if (plan.literal_length_used < 2) {
    out.Put(0, 9);
    out.Put(plan.single_literal_length, 9);
  } else {
    uint16_t cl_codes[kCodeLengthSymbols] = {};
    BuildCanonicalCodes(plan.code_length, cl_codes);
    out.Put(plan.literal_length_sent, 9);
    for (const RunToken& t : plan.tokens) {
      out.Put(cl_codes[t.symbol], plan.code_length[t.symbol]);
      out.Put(t.extra, t.extra_bits);
    }
  }
  PutSmallCode(out, plan.codes.distance, plan.distance_used, plan.single_distance, false);

  uint16_t ll_codes[kLiteralLengthSymbols] = {};
  uint16_t dist_codes[kDistanceSymbols] = {};
  BuildCanonicalCodes(plan.codes.literal_length, ll_codes);
  BuildCanonicalCodes(plan.codes.distance, dist_codes);
  SymbolWriter writer(ll_codes, plan.codes.literal_length, dist_codes, plan.codes.distance);
  writer.Write(out, symbols);
}

}  // namespace kez

// Decoder of methods 1 to 3.
//
// Every block starts with its symbol count and three canonical Huffman codes: the code-length
// code (19 symbols), which codes the lengths of the literal/length code (510 symbols: bytes
// 0 to 255, match lengths 3 to 256), and the distance code (17 symbols, symbol j standing for
// 2^(j-1) plus j-1 further bits). Codes are decoded with one direct lookup whose entry
// already holds what the symbol means (a literal byte, a match length, a distance base and
// its count of further bits), and for most matches also the distance code after the match's
// own code; the rare codes longer than the lookup width are decoded by their canonical
// ranges, which gives the same symbols for the same bits.
//
// Stored tables that cannot come from a valid stream end decoding with kDecodeBadTable:
// a count above the alphabet size, a single value outside the alphabet, a length above 16,
// a zero run beyond the 510 literal/length lengths, or lengths that do not fill the code
// space exactly. A code whose lengths are all zero passes; should the stream decode a symbol
// from it anyway, it reads as symbol 0 and takes no bits. A distance beyond the dictionary
// cannot occur in valid data either; it is taken modulo the dictionary size, so such data
// decodes to wrong bytes that the caller's CRC-32 check reports.
//
// The loop is written for speed, as codec_bench measures it against libdeflate: state in
// locals, branch-free top-ups, the next symbol looked up before the branch on the one in
// hand, wide match copies into the linear output buffer, and a version built for processors
// with BMI2 and AVX2 (cheaper variable shifts, 32-byte moves), chosen at run time.
#include "codec/huffman_decoder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/cpu_features.h"
#include "codec/decode_input.h"
#include "codec/decode_output.h"

namespace kez {
namespace {

constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kCodeLengthSymbols = 19;
constexpr unsigned kLiteralLengthSymbols = 510;
constexpr unsigned kDistanceSymbols = 17;
// The code-length code is followed by a 2-bit zero run after this many lengths.
constexpr unsigned kZeroRunAfter = 3;
constexpr uint32_t kMinMatchLength = 3;

// Table entries, 32 bits. The literal/length code's: bits 0 to 4 the code's length, bits 6
// to 13 the literal byte or the match length less 3, bit 15 set for a match. Bit 5 stays
// clear, so that the entry itself is the shift count that drops the code (shifts take their
// count modulo 64): one step less between one lookup and the next. A match entry whose
// lookup bits also hold the whole distance code that follows it takes that code in too
// (see CombineDistances): bits 0 to 4 are then all the bits of the match, both codes and
// the distance's further bits, bits 16 to 21 the length of both codes, bits 22 to 27
// (63 - further bits), bit 28 set, and bit 31 as in the distance entry. In the others, bits
// 0 to 7 are the bits the entry takes from the stream, then
//
//  - distance: bits 8 to 15 the code's own length, bits 16 to 23 (63 - further bits), and
//    bit 31 set for every symbol but 0, whose value is 0: the value of symbol j is a 1 bit
//    followed by the j - 1 further bits;
//  - code-length code: bits 16 to 31 the symbol.
// In the other two lookups, an entry of all 1 bits leads to the codes longer than the table.
constexpr uint32_t kMatchFlag = 0x8000;
constexpr uint32_t kCombinedFlag = 1u << 28;
// The literal/length entry that leads to the longer codes: the match flag, so that literals
// need not look for it, no bits to drop, and bit 14, which no other entry has.
constexpr uint32_t kLongLiteralLength = 0xFFC0;

constexpr uint32_t LiteralLengthEntry(unsigned symbol, unsigned length) {
  if (symbol < 256) return symbol << 6 | length;
  return (symbol - 256) << 6 | kMatchFlag | length;
}
uint8_t LiteralOf(uint32_t e) { return uint8_t(e >> 6); }
uint32_t MatchLengthOf(uint32_t e) { return ((e >> 6) & 0xFF) + kMinMatchLength; }
// Drops the bits of a literal/length entry's code.
[[gnu::always_inline]] inline void DropCode(BitCursor& c, uint32_t e) {
  c.bits <<= (e & 63);
  c.count -= e & 31;
}

// The fast loop keeps the count of valid bits modulo 64 only: an entry's bits above its
// lowest six are a multiple of 64, so that the whole entry can be taken from the count, and
// the drop is a shift and a subtraction with no masking between the lookup and them.
[[gnu::always_inline]] inline void DropLoose(BitCursor& c, uint32_t e) {
  c.bits <<= (e & 63);
  c.count -= e;
}
// TopUp for a count kept modulo 64.
[[gnu::always_inline]] inline void TopUpLoose(BitCursor& c) {
  uint64_t word;
  std::memcpy(&word, c.pos, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  c.bits |= word >> (c.count & 63);
  c.pos += (~c.count & 63) >> 3;
  c.count |= 56;
}
constexpr uint32_t kFarFlag = 0x80000000;

constexpr uint32_t DistanceEntry(unsigned j, unsigned length) {
  unsigned extra = j == 0 ? 0 : j - 1;
  return (j == 0 ? 0 : kFarFlag) | (63 - extra) << 16 | length << 8 | (length + extra);
}
constexpr uint32_t PlainEntry(unsigned symbol, unsigned length) { return symbol << 16 | length; }

using EntryFunction = uint32_t (*)(unsigned symbol, unsigned length);

// n (a power of two) copies of entry e: four at a time from four on. Blocks can be short
// (binaries split into blocks of a few thousand symbols), and then laying down the tables is
// a tenth of the decoding time; the compiler stores one entry at a time otherwise.
template <typename EntryType>
void FillEntries(EntryType* p, uint32_t n, EntryType e) {
  if (n < 4) {
    for (uint32_t k = 0; k < n; ++k) p[k] = e;
    return;
  }
  const EntryType four[4] = {e, e, e, e};
  for (uint32_t k = 0; k < n; k += 4) std::memcpy(p + k, four, sizeof four);
}

// A canonical Huffman code over kSymbols symbols, looked up by its next kBits stream bits.
template <unsigned kBits, unsigned kSymbols, EntryFunction kEntry, typename EntryType = uint32_t,
          uint32_t kLongEntry = ~uint32_t(0)>
class CanonicalCode {
 public:
  // Single value: every symbol is value and takes no bits.
  void SetSingle(unsigned value) {
    FillEntries(lookup_, 1u << kBits, EntryType(kEntry(value, 0)));
    slots_[0] = 0;
    std::fill(slots_ + 1, slots_ + kBits + 2, uint16_t(1u << kBits));
  }

  // Builds the code from one length per symbol (0 = unused, at most kMaxCodeLength).
  // Returns false when the lengths do not fill the code space exactly.
  bool Build(const uint8_t* lengths) {
    uint32_t count[kMaxCodeLength + 1] = {};
    for (unsigned s = 0; s < kSymbols; ++s) ++count[lengths[s]];
    return Build(lengths, count);
  }

  // The same with the number of symbols of each length already counted (count[0] is not
  // looked at). The lookup is laid down in code order, one length after the other, from the
  // entries sorted by code: every code of one length takes the same number of entries, and
  // the entries of consecutive codes follow each other.
  bool Build(const uint8_t* lengths, const uint32_t* count) {
    // start[i]: the first code of length i, left-aligned to 16 bits; the space is full when
    // the codes of all lengths together reach 2^16.
    uint32_t start[kMaxCodeLength + 2];
    uint32_t index[kMaxCodeLength + 2];
    start[1] = 0;
    index[1] = 0;
    for (unsigned i = 1; i <= kMaxCodeLength; ++i) {
      start[i + 1] = start[i] + (count[i] << (kMaxCodeLength - i));
      index[i + 1] = index[i] + count[i];
    }
    if (start[kMaxCodeLength + 1] == 0) {
      SetSingle(0);
      return true;
    }
    if (start[kMaxCodeLength + 1] != 1u << kMaxCodeLength) return false;

    for (unsigned i = kBits + 1; i <= kMaxCodeLength; ++i) {
      long_start_[i] = start[i];
      long_limit_[i] = start[i + 1];
      long_index_[i] = uint16_t(index[i]);
    }
    uint32_t next_index[kMaxCodeLength + 2];
    std::memcpy(next_index, index, sizeof index);
    for (unsigned s = 0; s < kSymbols; ++s) {
      unsigned len = lengths[s];
      if (len != 0) sorted_[next_index[len]++] = EntryType(kEntry(s, len));
    }
    EntryType* p = lookup_;
    slots_[0] = 0;
    for (unsigned len = 1; len <= kBits; ++len) {
      slots_[len] = uint16_t(p - lookup_);
      const EntryType* e = sorted_ + index[len];
      const EntryType* const e_end = sorted_ + index[len + 1];
      const uint32_t n = 1u << (kBits - len);
      if (n == 1) {
        std::memcpy(p, e, size_t(e_end - e) * sizeof(EntryType));
        p += e_end - e;
      } else {
        for (; e < e_end; ++e, p += n) FillEntries(p, n, *e);
      }
    }
    // Entries past the short codes lead to the longer ones.
    slots_[kBits + 1] = uint16_t(p - lookup_);
    std::fill(p, lookup_ + (1u << kBits), EntryType(kLong));
    return true;
  }

  // The entry of the next code; 16 bits must be valid. Its bits are not dropped.
  [[gnu::always_inline]] uint32_t Lookup(const BitCursor& c) const {
    uint32_t e = Entry(c);
    if (e == kLong) [[unlikely]]
      e = LookupLong(c);
    return e;
  }

  // The lookup's entry for the next kBits bits: kLong for a longer code.
  [[gnu::always_inline]] uint32_t Entry(const BitCursor& c) const {
    return lookup_[Peek(c, kBits)];
  }

  // Where the entries of the codes of length len (0 to kBits; 0 for a single value) begin
  // in the lookup; they end where those of len + 1 begin. Each code has 2^(kBits - len)
  // entries, in code order.
  uint32_t SlotsOf(unsigned len) const { return slots_[len]; }

  // The lookup itself, kBits bits wide.
  EntryType* entries() { return lookup_; }
  const EntryType* entries() const { return lookup_; }

  // The entry of a code longer than kBits; 16 bits must be valid.
  [[gnu::noinline]] uint32_t LookupLong(const BitCursor& c) const {
    uint32_t code = Peek(c, kMaxCodeLength);
    unsigned len = kBits + 1;
    while (len < kMaxCodeLength && code >= long_limit_[len]) ++len;
    return sorted_[long_index_[len] + ((code - long_start_[len]) >> (kMaxCodeLength - len))];
  }

  static constexpr uint32_t kLong = kLongEntry;
  static_assert(kEntry(kSymbols - 1, kMaxCodeLength) != kLong);

 private:

  EntryType lookup_[1u << kBits] = {};
  // Codes longer than kBits, by length: first code (left-aligned), end of the range, and
  // where their entries begin in sorted_.
  uint32_t long_start_[kMaxCodeLength + 1] = {};
  uint32_t long_limit_[kMaxCodeLength + 1] = {};
  uint16_t long_index_[kMaxCodeLength + 1] = {};
  EntryType sorted_[kSymbols] = {};  // entries ordered by code
  uint16_t slots_[kBits + 2] = {};
};

// The lookup widths: the literal/length code's lookup is 12 bits, the distance code's 8.
constexpr unsigned kLiteralLengthBits = 12;
constexpr unsigned kDistanceBits = 8;
using LiteralLengthCode = CanonicalCode<kLiteralLengthBits, kLiteralLengthSymbols,
                                        LiteralLengthEntry, uint32_t, kLongLiteralLength>;
using DistanceCode = CanonicalCode<kDistanceBits, kDistanceSymbols, DistanceEntry>;

// The fast loop's bit budget. A top-up leaves 56 bits valid; a literal entry drops at most
// the lookup's 12, a combined match its codes (within the lookup's 12) and up to 15
// further bits, 27 in all; a distance code of its own at most 16 and 15 further bits.
constexpr unsigned kValidAfterTopUp = 56;
constexpr unsigned kMaxFurtherBits = kDistanceSymbols - 2;
constexpr unsigned kMaxCombinedBits = kLiteralLengthBits + kMaxFurtherBits;
constexpr unsigned kMaxDistanceBits = kMaxCodeLength + kMaxFurtherBits;
static_assert(kValidAfterTopUp - 2 * kLiteralLengthBits >= kLiteralLengthBits,
              "two literals per top-up leave the bits of the third's lookup");
static_assert(kValidAfterTopUp - kLiteralLengthBits - kMaxCombinedBits >= kLiteralLengthBits,
              "a literal and a combined match leave the bits of the next lookup");
static_assert(kValidAfterTopUp - kLiteralLengthBits >= kMaxCodeLength,
              "a long code after a literal is read whole without a top-up");
static_assert(kValidAfterTopUp - kMaxDistanceBits >= kLiteralLengthBits,
              "a distance of its own leaves the bits of the next lookup");
using CodeLengthCode = CanonicalCode<8, kCodeLengthSymbols, PlainEntry>;

// The state of one decoding run.
class HuffmanDecoder {
 public:
  HuffmanDecoder(DecoderIo& io, uint8_t* work, uint32_t original_size)
      : input_(io), output_(io, work, original_size) {}

  int Run(bool wide) {
    input_.Start(c_);
    return DriveDecoding(output_, [&] {
      if (block_left_ == 0 && !ReadBlockStart()) return kDecodeBadTable;
      if (c_.end - c_.pos < kInputMargin) input_.Replenish(c_);
      if (wide)
        DecodeSymbolsWide();
      else
        DecodeSymbolsPlain();
      return 0;
    });
  }

 private:
  [[gnu::target("bmi2,avx2")]] [[gnu::noinline]] void DecodeSymbolsWide() { DecodeSymbols(); }
  [[gnu::noinline]] void DecodeSymbolsPlain() { DecodeSymbols(); }

  // Decodes symbols until the block, the window, the original size or the input buffer runs
  // out; at least one symbol when none of them has. Most symbols go through the fast loop;
  // the last few before a limit one at a time with every check.
  [[gnu::always_inline]] void DecodeSymbols() {
    BitCursor c = c_;
    uint8_t* out = output_.out();
    uint8_t* const stop = output_.Stop();
    uint32_t left = block_left_;
    for (;;) {
      if (stop - out > kFastOutputRoom && left >= kFastSymbols &&
          c.end - c.pos >= kInputMargin)
        DecodeFast(c, out, stop - kFastOutputRoom, left);
      if (!(out < stop && left > 0 && c.end - c.pos >= kInputMargin)) break;
      DecodeOne(c, out, left);
    }
    c_ = c;
    output_.set_out(out);
    block_left_ = left;
  }

  // One step of the fast loop takes up to kFastSymbols symbols, the last of which starts at
  // most kFastOutputRoom bytes after the step's first.
  static constexpr uint32_t kFastSymbols = 3;
  static constexpr ptrdiff_t kFastOutputRoom = 2;

  // Decodes while every step has its room: the output before out_limit, kFastSymbols symbols
  // left in the block, kInputMargin bytes of input.
  //
  // Each symbol is a drop of the entry in hand and then, before looking at what it is, the
  // lookup of the entry after it: a literal and a combined match (most matches) need no
  // other, so whichever way the branch on the entry goes, the next lookup is already on its
  // way, which is what counts when that branch is mispredicted (a third of the time on
  // binaries). Only a match whose distance code is not combined looks the distance up.
  // Literal entries are at most 12 bits and combined matches at most 27: a step tops up (to
  // 56 bits) before its first and its third symbol, which leaves room for the lookup after
  // any of them (the static_asserts beside kValidAfterTopUp hold the sums). The long-code
  // entry has the match flag and drops no bits, so that only the match path looks for it.
  //
  // Looking the next entry up before the branch, with the rare copies out of line, took the
  // decoding time against libdeflate's from 1.13 to 1.00 on binaries and 1.01 to 0.95 on
  // text; the combined match entries then 0.98 to 0.96 on text, and looking a distance up
  // only for matches that are not combined 0.978 to 0.967 on binaries.
  [[gnu::always_inline]] void DecodeFast(BitCursor& c, uint8_t*& out_ref,
                                         const uint8_t* const out_limit, uint32_t& left_ref) {
    uint8_t* out = out_ref;
    uint32_t left = left_ref;
    const uint8_t* const in_limit = c.end - kInputMargin;
    TopUpLoose(c);
    uint32_t e = literal_length_.Entry(c);
    do {
      TopUpLoose(c);
      uint64_t before = c.bits;
      DropLoose(c, e);
      uint32_t next = literal_length_.Entry(c);
      if (!(e & kMatchFlag)) {
        *out++ = LiteralOf(e);
        --left;
        e = next;
        before = c.bits;
        DropLoose(c, e);  // 44 bits were valid
        next = literal_length_.Entry(c);
        if (!(e & kMatchFlag)) {
          *out++ = LiteralOf(e);
          --left;
          e = next;
          TopUpLoose(c);
          before = c.bits;
          DropLoose(c, e);
          next = literal_length_.Entry(c);
          if (!(e & kMatchFlag)) {
            *out++ = LiteralOf(e);
            --left;
            e = next;  // 44 bits are valid
            continue;
          }
        }
      }
      // A match whose bits are dropped, at least 17 valid after them: with its distance when
      // combined, else with its length code only. Or a long code, with none of its bits
      // dropped and at least 44 valid.
      if (e == LiteralLengthCode::kLong) [[unlikely]] {
        e = literal_length_.LookupLong(c);
        DropLoose(c, e);
        if (!(e & kMatchFlag)) {
          *out++ = LiteralOf(e);
          --left;
          TopUpLoose(c);
          e = literal_length_.Entry(c);
          continue;
        }
      }
      --left;
      const uint32_t length = MatchLengthOf(e);
      uint32_t distance;
      if (e & kCombinedFlag) [[likely]] {
        distance = CombinedDistanceOf(before, e);
        e = next;
      } else {
        uint32_t d = distance_.Entry(c);
        TopUpLoose(c);
        if (d == DistanceCode::kLong) [[unlikely]]
          d = distance_.LookupLong(c);
        distance = DistanceOf(c, d);
        DropLoose(c, d);
        e = literal_length_.Entry(c);  // 25 bits are valid
      }
      out = CopyMatch<true>(out, length, distance);
    } while (out < out_limit && left >= kFastSymbols && c.pos <= in_limit);
    c.count &= 63;
    out_ref = out;
    left_ref = left;
  }

  // Decodes one symbol; out is before the stop, the block has a symbol left and the input
  // buffer holds kInputMargin bytes.
  void DecodeOne(BitCursor& c, uint8_t*& out, uint32_t& left) {
    TopUp(c);
    const uint32_t e = literal_length_.Lookup(c);
    const uint64_t before = c.bits;
    DropCode(c, e);
    --left;
    if (!(e & kMatchFlag)) {
      *out++ = LiteralOf(e);
      return;
    }
    if (e & kCombinedFlag) {
      out = CopyMatch<true>(out, MatchLengthOf(e), CombinedDistanceOf(before, e));
      return;
    }
    TopUp(c);
    const uint32_t d = distance_.Lookup(c);
    uint32_t distance = DistanceOf(c, d);
    Drop(c, d & 0xFF);
    out = CopyMatch<true>(out, MatchLengthOf(e), distance);
  }

  // Bit 31 of an entry moved to bit 63 (by sign extension: one step fewer than a shift and
  // a mask).
  [[gnu::always_inline]] static uint64_t FarBit(uint32_t e) {
    return uint64_t(int64_t(int32_t(e))) & (uint64_t(1) << 63);
  }

  // A distance from bits whose top holds a distance code and its further bits: skip is the
  // length of what comes before the further bits, keep (63 - further bits) what is shifted
  // out after them, and bit 31 of far the distance's leading 1 bit (clear for symbol 0).
  [[gnu::always_inline]] static uint32_t DistanceFrom(uint64_t bits, uint32_t skip,
                                                      uint32_t keep, uint32_t far) {
    const uint64_t following = (bits << (skip & 63)) >> 1;
    uint32_t distance = uint32_t((following | FarBit(far)) >> (keep & 63));
    if (distance >= kDictionarySize) [[unlikely]]
      distance %= kDictionarySize;  // only in broken data
    return distance;
  }

  // The distance of a combined match entry e, from the bits as they stood before it.
  [[gnu::always_inline]] static uint32_t CombinedDistanceOf(uint64_t before, uint32_t e) {
    return DistanceFrom(before, e >> 16, e >> 22, e);
  }

  // The distance that entry d and the further bits after its code give; 31 bits are valid.
  [[gnu::always_inline]] static uint32_t DistanceOf(const BitCursor& c, uint32_t d) {
    return DistanceFrom(c.bits, d >> 8, d >> 16, d);
  }

  bool ReadBlockStart() {
    block_left_ = input_.Read(c_, 16);
    if (block_left_ == 0) block_left_ = 1u << 16;
    if (!(ReadSmallCode(code_length_, kCodeLengthSymbols, true) && ReadLiteralLengthCode() &&
          ReadSmallCode(distance_, kDistanceSymbols, false)))
      return false;
    CombineDistances();
    return true;
  }

  // Turns every match entry of the literal/length lookup whose remaining lookup bits hold
  // the whole distance code after it into a combined entry, which the fast loop takes with
  // no lookup of its own: that takes a lookup off the chain of dependent steps from one
  // symbol to the next for most matches (three quarters on binaries, nine tenths on text).
  void CombineDistances() {
    // The part of a combined entry that comes from the distance code, by the bits of the
    // lookup that follow the match code: for r of those bits (0 to 8), part[2^r + k] is the
    // part for the bits k, or 0 when the distance code is longer than r bits. The length
    // of the distance code stands in bits 16 to 21.
    uint32_t part[2u << 8];
    const uint32_t* d = distance_.entries();
    for (unsigned i = 0; i < 256; ++i) {
      const uint32_t code = (d[i] >> 8) & 0xFF, all = d[i] & 0xFF;
      const uint32_t extra = all - code;
      part[256 + i] = d[i] == DistanceCode::kLong
                          ? 0
                          : all | code << 16 | (63 - extra) << 22 | kCombinedFlag |
                                (d[i] & kFarFlag);
    }
    for (unsigned r = 0; r < 8; ++r) {
      for (uint32_t k = 0; k < (1u << r); ++k) {
        const uint32_t p = part[256 + (k << (8 - r))];
        part[(1u << r) + k] = ((p >> 16) & 63) <= r ? p : 0;
      }
    }
    uint32_t* t = literal_length_.entries();
    constexpr unsigned kBits = kLiteralLengthBits;
    for (unsigned length = 0; length <= kBits; ++length) {
      // The codes of one length give literals first, then matches (codes follow the symbols'
      // order): the first match code is found by halving.
      const unsigned rest = kBits - length;
      const uint32_t n = 1u << rest;
      const uint32_t begin = literal_length_.SlotsOf(length);
      const uint32_t end = literal_length_.SlotsOf(length + 1);
      uint32_t lo = 0, hi = (end - begin) >> rest;
      while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (t[begin + (mid << rest)] & kMatchFlag)
          hi = mid;
        else
          lo = mid + 1;
      }
      // Each match code's 2^rest entries follow each other; entry k has k as its last rest
      // bits.
      for (uint32_t i = begin + (lo << rest); i < end; i += n) {
        const uint32_t e = t[i];
        const uint32_t combined = e + (length << 16);
        uint32_t* const slots = t + i;
        if (rest <= 8) {
          const uint32_t* const parts = part + n;
          for (uint32_t k = 0; k < n; ++k) slots[k] = parts[k] != 0 ? combined + parts[k] : e;
        } else {
          for (uint32_t k = 0; k < n; ++k) {
            const uint32_t p = part[256 + (k >> (rest - 8))];
            slots[k] = p != 0 ? combined + p : e;
          }
        }
      }
    }
  }

  // One length of the code-length or distance code: three bits, and when they are 7, one
  // more for every 1 bit after them up to a 0 bit.
  bool ReadSmallLength(uint8_t* length) {
    input_.Ensure(c_);
    uint32_t v = Peek(c_, 3);
    if (v < 7) {
      Drop(c_, 3);
    } else {
      // Only the bits up to a length of 17 are looked at: anything longer is refused.
      unsigned ones = unsigned(std::countl_one(c_.bits << 3));
      if (7 + ones > kMaxCodeLength) return false;
      v += ones;
      Drop(c_, 3 + ones + 1);
    }
    *length = uint8_t(v);
    return true;
  }

  template <typename Code>
  bool ReadSmallCode(Code& code, unsigned symbols, bool zero_run) {
    uint32_t n = input_.Read(c_, 5);
    if (n == 0) {
      uint32_t value = input_.Read(c_, 5);
      if (value >= symbols) return false;
      code.SetSingle(value);
      return true;
    }
    if (n > symbols) return false;
    uint8_t lengths[kCodeLengthSymbols] = {};
    unsigned i = 0;
    while (i < n) {
      if (!ReadSmallLength(&lengths[i++])) return false;
      if (zero_run && i == kZeroRunAfter) i += input_.Read(c_, 2);  // those lengths stay 0
    }
    return code.Build(lengths);
  }

  bool ReadLiteralLengthCode() {
    uint32_t n = input_.Read(c_, 9);
    if (n == 0) {
      uint32_t value = input_.Read(c_, 9);
      if (value >= kLiteralLengthSymbols) return false;
      literal_length_.SetSingle(value);
      return true;
    }
    if (n > kLiteralLengthSymbols) return false;
    uint8_t lengths[kLiteralLengthSymbols] = {};
    uint32_t count[kMaxCodeLength + 1] = {};  // counted here, not in a pass of its own
    unsigned i = 0;
    while (i < n) {
      input_.Ensure(c_);
      uint32_t e = code_length_.Lookup(c_);
      Drop(c_, e & 0xFF);
      uint32_t symbol = e >> 16;
      if (symbol >= 3) {
        lengths[i++] = uint8_t(symbol - 2);
        ++count[symbol - 2];
        continue;
      }
      uint32_t zeros =
          symbol == 0 ? 1 : symbol == 1 ? input_.Read(c_, 4) + 3 : input_.Read(c_, 9) + 20;
      if (zeros > kLiteralLengthSymbols - i) return false;
      i += zeros;  // those lengths stay 0
    }
    return literal_length_.Build(lengths, count);
  }

  InputBuffer input_;
  BitCursor c_;
  DecodeOutput output_;
  uint32_t block_left_ = 0;  // literal/length symbols left in the block
  LiteralLengthCode literal_length_;
  CodeLengthCode code_length_;
  DistanceCode distance_;
};

}  // namespace

int HuffmanDecode(DecoderIo& io, uint32_t original_size, uint8_t* work, DecoderBuild build) {
  const bool wide = HostCpu().bmi2_avx2;
  HuffmanDecoder decoder(io, work, original_size);
  return decoder.Run(wide && build == DecoderBuild::kFastest);
}

}  // namespace kez

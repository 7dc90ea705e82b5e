// Decoder of method 4.
//
// Each item starts with a length code: up to seven 1 bits ended by a 0 bit (none after the
// seventh), k = the number of 1 bits, then k bits b; the value is 0 for k = 0, else
// 2^k - 1 + b. Value 0 is a literal, its byte in the next 8 bits. Any other value v is a
// match of v + 2 bytes, followed by a distance code: up to four 1 bits ended by a 0 bit
// (none after the fourth), k = the number of 1 bits, then 9 + k bits b; the distance is
// 512 * (2^k - 1) + b, at most 15,871, so it always lies inside the dictionary.
//
// The loop is written for speed, as codec_bench measures it against libdeflate. Every item
// takes one path without a branch on its kind: one lookup by the first 13 bits gives the
// bits of the whole item, its length and the shape of its distance (a literal, or two in a
// row, is a short "match" whose first bytes are its own), the top-up of the bit buffer runs
// beside the lookup rather than after it, and each item copies 40 bytes into the linear
// output buffer whatever its length. Only long matches, long codes and distances below 16
// take a branch. A version built for processors with BMI2 and AVX2 (and MOVBE), which needs
// fewer instructions per item, is chosen at run time.
#include "codec/method4_decoder.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "codec/cpu_features.h"
#include "codec/decode_input.h"
#include "codec/decode_output.h"

namespace kez {
namespace {

constexpr unsigned kLengthOnes = 7;
constexpr unsigned kDistanceOnes = 4;
constexpr unsigned kDistanceBaseBits = 9;
constexpr unsigned kLiteralBits = 9;
// Matches the branch-free path copies: up to 40 bytes, from 16 bytes back or more.
constexpr uint32_t kFastLength = 40;
constexpr uint32_t kMinFastBack = 16;

// Every item by its first 13 bits, when they hold its length code and distance prefix (a
// literal; every length code of up to 9 bits; those of 11 bits with a distance prefix of
// one bit): the bits of the whole item, the match length (1 for a literal) and the distance
// shape, so that one lookup tells how far the next item lies. Longer matches and other
// codes get the slow shape and are decoded bit by bit.
constexpr unsigned kItemIndexBits = 13;
constexpr unsigned kLiteralShape = 5;
constexpr unsigned kSlowShape = 6;
constexpr uint16_t ItemEntry(unsigned total_bits, unsigned length, unsigned shape) {
  return uint16_t(total_bits | length << 6 | shape << 13);
}
constexpr uint16_t kSlowEntry = ItemEntry(1, 0, kSlowShape);

// The loop's bit budget: a top-up leaves 56 bits valid, and the longest item (seven 1 bits
// and seven bits of length, four 1 bits and 13 bits of distance) leaves enough of them for
// the next item's lookup; two top-ups read at most 7 + 7 + 8 bytes of input.
constexpr unsigned kValidAfterTopUp = 56;
constexpr unsigned kMaxItemBits =
    2 * kLengthOnes + kDistanceOnes + kDistanceBaseBits + kDistanceOnes;
static_assert(kValidAfterTopUp - kMaxItemBits >= kItemIndexBits,
              "the lookup of an item runs on the bits the last one left");
static_assert(7 + 7 + 8 <= kInputMargin, "the input is checked once per pair of items");
constexpr uint16_t kLiteralEntry = ItemEntry(kLiteralBits, 1, kLiteralShape);
constexpr uint16_t kTwoLiteralsEntry = ItemEntry(2 * kLiteralBits, 2, kLiteralShape);

struct ItemTable {
  uint16_t entry[1u << kItemIndexBits] = {};
  constexpr ItemTable() {
    // A literal, or two when the bit after the first one's byte starts another literal.
    for (unsigned i = 0; i < (1u << (kItemIndexBits - 1)); ++i)
      entry[i] = (i >> (kItemIndexBits - 1 - kLiteralBits)) & 1 ? kLiteralEntry
                                                                : kTwoLiteralsEntry;
    for (unsigned i = 1u << (kItemIndexBits - 1); i < (1u << kItemIndexBits); ++i)
      entry[i] = kSlowEntry;
    // k ones, a 0, k bits b, then the distance prefix: dk ones and a 0 unless dk = 4.
    for (unsigned k = 1; k <= 5; ++k)
      for (unsigned b = 0; b < (1u << k); ++b)
        for (unsigned dk = 0; dk <= kDistanceOnes; ++dk) {
          unsigned length_bits = 2 * k + 1;
          unsigned prefix_bits = dk + (dk < kDistanceOnes);
          unsigned bits = length_bits + prefix_bits;
          unsigned length = (1u << k) + 1 + b;
          if (bits > kItemIndexBits || length > kFastLength) continue;
          unsigned code = ((1u << k) - 1) << (k + 1) | b;
          unsigned prefix = ((1u << dk) - 1) << (prefix_bits - dk);
          unsigned first = (code << prefix_bits | prefix) << (kItemIndexBits - bits);
          for (unsigned i = 0; i < (1u << (kItemIndexBits - bits)); ++i)
            entry[first + i] = ItemEntry(bits + kDistanceBaseBits + dk, length, dk);
        }
  }
};
constexpr ItemTable kItemTable;

// How far back a match of each shape starts (the distance plus 1): the value for its first
// code and the mask of its bits (the last bits of the item). A literal copies from far
// back, whatever it copies is overwritten; the slow shape gives 0, which sends the item
// the slow way.
struct DistanceShape {
  uint32_t base;
  uint32_t mask;
};
struct DistanceShapes {
  DistanceShape shape[8] = {};
  constexpr DistanceShapes() {
    for (unsigned k = 0; k <= kDistanceOnes; ++k)
      shape[k] = {512 * ((1u << k) - 1) + 1, (1u << (kDistanceBaseBits + k)) - 1};
    shape[kLiteralShape] = {1000, 0};
    shape[kSlowShape] = {0, 0};
  }
};
constexpr DistanceShapes kDistanceShapes;

class Method4Decoder {
 public:
  Method4Decoder(DecoderIo& io, uint8_t* work, uint32_t original_size)
      : input_(io), output_(io, work, original_size) {}

  int Run(bool wide) {
    input_.Start(c_);
    return DriveDecoding(output_, [&] {
      if (c_.end - c_.pos < kInputMargin) input_.Replenish(c_);
      if (wide)
        DecodeItemsWide();
      else
        DecodeItemsPlain();
      return 0;
    });
  }

 private:
  [[gnu::target("bmi,bmi2,avx2")]] [[gnu::noinline]] void DecodeItemsWide() {
    DecodeItems<true>();
  }
  [[gnu::noinline]] void DecodeItemsPlain() { DecodeItems<false>(); }

  // Decodes items until the window, the original size or the input buffer runs out; at
  // least one item when none of them has.
  template <bool kWide>
  [[gnu::always_inline]] void DecodeItems() {
    // The bit cursor in locals of our own: the count of valid bits is kept only modulo 64
    // (the entry's upper fields are subtracted along with its bit count, which saves a
    // step on the path from one item to the next; shifts use the low six bits anyway).
    uint64_t bits = c_.bits;
    uint64_t count = c_.count;
    const uint8_t* pos = c_.pos;
    const uint8_t* const end = c_.end;
    const uint8_t* const pos_limit = end - kInputMargin;
    uint8_t* out = output_.out();
    uint8_t* const stop = output_.Stop();
    // One item. The lookup takes the bits as they stand, at least 25 valid, which hold the
    // 13 it needs; the top-up that makes 56 valid for the rest of the item runs beside it,
    // off the path from one item's bits to the next one's (shift, lookup, shift).
    //
    // A pair of literals must not start at the last byte before the original size, where
    // the second would be one byte too many, so the loop stops one byte early and the last
    // item, when it comes to that, is decoded alone with pairs of literals split.
    uint8_t* const pairs_stop = stop - 1;
    // Where a pair of literals has its bytes, for the wide build's gathering of them, and
    // the length field for its BEXTR. The empty asm pins each in a register for the whole
    // loop, so that PEXT and BEXTR take them without a load or a move per item (what those
    // gain is said at the helpers below).
    uint64_t literal_bits = 0x7fbfc00000000000;
    if constexpr (kWide) asm("" : "+r"(literal_bits));
    uint32_t length_field = 6 | 7 << 8;
    if constexpr (kWide) asm("" : "+r"(length_field));
    auto item = [&](auto last) __attribute__((always_inline)) {
      uint32_t e = kItemTable.entry[bits >> (64 - kItemIndexBits)];
      if constexpr (decltype(last)::value) {
        if (e == kTwoLiteralsEntry) e = kLiteralEntry;
      }
      const uint64_t item = bits | ShiftRight<kWide>(LoadBigEndian<kWide>(pos), count);
      pos += (~count & 56) >> 3;
      count |= 56;
      const uint32_t length = Length<kWide>(e, length_field);
      const DistanceShape& shape = kDistanceShapes.shape[e >> 13];
      // The whole item in the low bits: shifts take their count modulo 64.
      const uint32_t back = shape.base + (uint32_t(item >> ((0u - e) & 63)) & shape.mask);
      bits = item << (e & 63);
      count -= e;
      if (back < kMinFastBack) [[unlikely]] {
        uint32_t distance = back - 1;
        uint32_t slow_length = length;
        if (back == 0) {
          BitCursor slow{item, uint32_t(count + e) & 63, pos, end};
          DecodeSlowMatch(slow, slow_length, distance);
          bits = slow.bits;
          count = slow.count;
        }
        out = CopyMatch(out, slow_length, distance);
        return;
      }
      // Eight bytes, the literal's own for a literal, then 32 bytes in two 16-byte steps,
      // which read only bytes that are final by then.
      const uint8_t* src = out - back;
      uint64_t first = Load8(src);
      // The literal's byte, and after it the next literal's, which only a pair keeps.
      SelectLiteral(item, LiteralBytes<kWide>(item, literal_bits), first);
      Store8(out, first);
      Move16(out + 8, src + 8);
      Move16(out + 24, src + 24);
      out += length;
    };
    // The input checked once per pair of items: two top-ups read at most 22 bytes.
    constexpr std::false_type kPaired;
    while (pos <= pos_limit) {
      if (out >= pairs_stop) [[unlikely]] {
        if (out == pairs_stop) item(std::true_type());
        break;
      }
      item(kPaired);
      if (out >= pairs_stop) [[unlikely]]
        continue;
      item(kPaired);
    }
    c_ = BitCursor{bits, uint32_t(count) & 63, pos, end};
    output_.set_out(out);
  }

  // Unaligned loads and stores of 8 and 16 bytes that may alias anything: plain accesses
  // rather than memcpy, whose arguments the sanitizers check for null and which they turn
  // into a call for 16 bytes (measured: the method 4 fuzzer runs 40 % more inputs a second).
  struct [[gnu::packed, gnu::may_alias]] Bytes8 {
    uint64_t v;
  };
  struct [[gnu::packed, gnu::may_alias]] Bytes16 {
    uint8_t __attribute__((vector_size(16))) v;
  };
  [[gnu::always_inline]] static uint64_t Load8(const uint8_t* from) {
    return reinterpret_cast<const Bytes8*>(from)->v;
  }
  [[gnu::always_inline]] static void Store8(uint8_t* to, uint64_t v) {
    reinterpret_cast<Bytes8*>(to)->v = v;
  }
  [[gnu::always_inline]] static void Move16(uint8_t* to, const uint8_t* from) {
    reinterpret_cast<Bytes16*>(to)->v = reinterpret_cast<const Bytes16*>(from)->v;
  }

  // The helpers below do in one instruction of the wide build what takes the plain one
  // two or three: the loop is short of issue slots more than of anything else. MOVBE, SHRX
  // and PEXT took the wide build to 0.95 to 0.97 of its time before them on both parts of
  // codec_bench's corpus, BEXTR then to 0.98 to 0.99 of that.

  // Eight bytes of input as a number, the first one in the top bits.
  template <bool kWide>
  [[gnu::always_inline]] static uint64_t LoadBigEndian(const uint8_t* p) {
    uint64_t word;
#if defined(__x86_64__)
    if constexpr (kWide) {
      asm("movbe %[in], %[word]" : [word] "=r"(word) : [in] "m"(*(const uint8_t(*)[8])p));
      return word;
    }
#endif
    word = Load8(p);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }

  // v shifted right by n modulo 64.
  template <bool kWide>
  [[gnu::always_inline]] static uint64_t ShiftRight(uint64_t v, uint64_t n) {
#if defined(__x86_64__)
    if constexpr (kWide) {
      asm("shrx %[n], %[v], %[v]" : [v] "+r"(v) : [n] "r"(n));
      return v;
    }
#endif
    return v >> (n & 63);
  }

  // The byte of a literal at the top of item (its bits 1 to 8), and after it the next
  // literal's (bits 10 to 17), which only a pair keeps; the bytes after them mean nothing.
  template <bool kWide>
  [[gnu::always_inline]] static uint64_t LiteralBytes(uint64_t item, uint64_t mask) {
#if defined(__x86_64__)
    if constexpr (kWide) {
      // Both bytes gathered, the first above the second, then swapped round by a multiply.
      uint64_t bytes;
      asm("pext %[mask], %[item], %[bytes]\n\t"
          "imul $0x10001, %[bytes], %[bytes]\n\t"
          "shr $8, %[bytes]"
          : [bytes] "=&r"(bytes)
          : [item] "r"(item), [mask] "r"(mask)
          : "cc");
      return bytes;
    }
#endif
    (void)mask;
    return item >> 55 | ((item >> 38) & 0xff00);
  }

  // The match length of an entry: its bits 6 to 12 (field holds 6 | 7 << 8 for BEXTR).
  template <bool kWide>
  [[gnu::always_inline]] static uint32_t Length(uint32_t e, uint32_t field) {
#if defined(__x86_64__)
    if constexpr (kWide) {
      uint32_t length;
      asm("bextr %[field], %[e], %[length]"
          : [length] "=r"(length)
          : [e] "r"(e), [field] "r"(field));
      return length;
    }
#endif
    (void)field;
    return (e >> 6) & 127;
  }

  // For literals, replaces first with bytes (theirs, then six of no meaning, which later
  // items overwrite); for a match, leaves first as it is. Without a branch: the choice
  // between them cannot be predicted (the conditional move, with two items per top-up, took
  // 0.88 of the time before them on text and 0.86 on binaries).
  [[gnu::always_inline]] static void SelectLiteral(uint64_t item, uint64_t bytes,
                                                   uint64_t& first) {
#if defined(__x86_64__)
    asm("test %[item], %[item]\n\tcmovns %[bytes], %[first]"
        : [first] "+r"(first)
        : [item] "r"(item), [bytes] "r"(bytes)
        : "cc");
#else
    const uint64_t is_match = uint64_t(int64_t(item) >> 63);
    first = (first & is_match) | (bytes & ~is_match);
#endif
  }

  // A match whose length code or distance prefix reaches past the table's bits.
  static void DecodeSlowMatch(BitCursor& c, uint32_t& length, uint32_t& distance) {
    // k ones, a 0 (unless k = 7) and k bits: the ones are counted with a guard bit so that
    // no more than seven are seen.
    unsigned k = unsigned(std::countl_zero(~c.bits | (uint64_t(1) << (63 - kLengthOnes))));
    unsigned prefix = k + (k != kLengthOnes);
    length = (1u << k) + 1 + uint32_t((c.bits << prefix) >> (64 - k));
    Drop(c, prefix + k);
    unsigned dk =
        unsigned(std::countl_zero(~c.bits | (uint64_t(1) << (63 - kDistanceOnes))));
    Drop(c, dk + (dk < kDistanceOnes));
    const DistanceShape& shape = kDistanceShapes.shape[dk];
    distance = shape.base - 1 + (uint32_t(c.bits >> (64 - kDistanceBaseBits - dk)) & shape.mask);
    Drop(c, kDistanceBaseBits + dk);
  }

  InputBuffer input_;
  BitCursor c_;
  DecodeOutput output_;
};

}  // namespace

int Method4Decode(DecoderIo& io, uint32_t original_size, uint8_t* work, DecoderBuild build) {
  const bool wide = HostCpu().bmi2_avx2 && HostCpu().bmi_movbe;
  Method4Decoder decoder(io, work, original_size);
  return decoder.Run(wide && build == DecoderBuild::kFastest);
}

}  // namespace kez

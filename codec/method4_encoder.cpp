// Encoder of method 4: greedy matches, written in the fixed codes that need no tables. A
// literal is a 0 bit and the byte; a match is its length in the length code and its
// distance in the distance code, which reaches back 15,872 bytes only.
//
// Method 4 is the one users pick for speed, so this loop is its own rather than the shared
// parsers': the earlier positions come from a hash table whose buckets hold the last four
// positions of their hash in one 64-bit word (entering a position is a shift and an or, and
// the four candidates arrive in one load, where a hash chain walks one dependent load per
// candidate); the candidates are compared side by side without branches, a long input is
// parsed as two halves at once, and the codes go out through a 64-bit accumulator that
// stores whole bytes into a buffer sized for the worst case, with no check per symbol.
// Packing 16 MB on one core takes about half of libdeflate -6's time, for a stream 1.15
// (binaries) to 1.27 (text) times the size of -6's.
#include "codec/method4_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/chunked_encoder.h"

namespace kez {
namespace {

constexpr uint32_t kMaxOffset = 15872;
constexpr uint32_t kMinLength = 3;
constexpr uint32_t kMaxLength = 256;

// ---- codes ----

struct Code {
  uint32_t bits;
  uint32_t count;
};

// Length code of the value v = length - 2 (1 to 254): k one bits, a 0 bit unless k is 7,
// and v - (2^k - 1) in k bits, where 2^k - 1 <= v < 2^(k+1) - 1.
constexpr Code LengthCode(uint32_t length) {
  uint32_t v = length - 2;
  unsigned k = unsigned(std::bit_width(v + 1)) - 1;
  uint32_t prefix = k < 7 ? ((1u << k) - 1) << 1 : 0x7F;
  unsigned prefix_count = k < 7 ? k + 1 : 7;
  return {prefix << k | (v - ((1u << k) - 1)), prefix_count + k};
}

struct LengthCodes {
  Code code[kMaxLength + 1] = {};
  constexpr LengthCodes() {
    for (uint32_t length = kMinLength; length <= kMaxLength; ++length)
      code[length] = LengthCode(length);
  }
};
constexpr LengthCodes kLengthCodes;

// Distance code of the value d = offset - 1 (0 to 15,871): k one bits, a 0 bit unless k is
// 4, and d - 512 (2^k - 1) in 9 + k bits. The code depends on d / 512 but for d itself, so a
// table by d / 512 gives what to add to d and how many bits the sum has.
struct DistanceCodes {
  Code add[32] = {};  // the last for no distance at all, that of a literal
  constexpr DistanceCodes() {
    for (uint32_t s = 0; s < kMaxOffset / 512; ++s) {
      unsigned k = unsigned(std::bit_width(s + 1)) - 1;
      uint32_t prefix = k < 4 ? ((1u << k) - 1) << 1 : 0xF;
      unsigned prefix_count = k < 4 ? k + 1 : 4;
      add[s] = {(prefix << (9 + k)) - 512 * ((1u << k) - 1), prefix_count + 9 + k};
    }
  }
};
constexpr DistanceCodes kDistanceCodes;

// ---- bits out ----

// The bits of the stream, most significant first, into a buffer with room for the worst
// case and eight bytes more: every Put stores the eight bytes at the cursor (the pending
// bits at their top, zeros below) and moves it over the bytes that are complete.
class BitOut {
 public:
  explicit BitOut(uint8_t* out) : out_(out) {}

  // The low n bits of value (n from 1 to 31; the bits above them zero).
  void Put(uint32_t value, unsigned n) {
    bits_ = bits_ << n | value;
    count_ += n;
    uint64_t top = bits_ << (64 - count_);
    if constexpr (std::endian::native == std::endian::little) top = __builtin_bswap64(top);
    std::memcpy(out_, &top, 8);
    out_ += count_ >> 3;
    count_ &= 7;
  }

  // Bytes stored in whole since begin, where the first Put stored, and bits.
  size_t Bytes(const uint8_t* begin) const { return size_t(out_ - begin); }
  uint64_t BitCount(const uint8_t* begin) const { return uint64_t(Bytes(begin)) * 8 + count_; }

 private:
  uint8_t* out_;
  uint64_t bits_ = 0;   // the pending bits are the low count_ ones
  unsigned count_ = 0;  // below 8 between calls
};

// ---- earlier positions ----

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Where the bytes of a position are: base + (pos - shift). A piece encoded after history is
// read from a short copy of the history and its first bytes, then from the piece itself,
// with the positions counted on across the change so that the entered ones stay valid.
struct View {
  const uint8_t* base;
  size_t shift;
  const uint8_t* At(size_t pos) const { return base + (pos - shift); }
};

// The earlier positions of every position: buckets of the four latest positions with the
// same hash of their first three bytes, each bucket one 64-bit word with the latest in its
// low 16 bits. A position is kept modulo 65,536 only: an entry older than that names some
// other position, whose bytes are compared like any candidate's, so nothing but a wasted
// comparison comes of it.
//
// Every position is entered, the ones inside matches too, so the bucket a position sees does
// not depend on the parse: the entering runs ahead of the parse a block at a time, noting
// each position's bucket as it was, in a loop without a branch on the data.
class RecentPositions {
 public:
  static constexpr unsigned kHashBits = 14;
  static constexpr size_t kBlock = 4096;

  // Enters the positions from up to end (end - from at most kBlock); Seen(pos) is then the
  // bucket of pos before it was entered.
  void EnterBlock(View v, size_t from, size_t end) {
    first_ = from;
    for (size_t pos = from; pos < end; ++pos) seen_[pos - from] = Enter(v, pos);
  }
  // Enters the positions from up to end without noting their buckets.
  void Enter(View v, size_t from, size_t end) {
    for (size_t pos = from; pos < end; ++pos) Enter(v, pos);
  }
  uint64_t Seen(size_t pos) const { return seen_[pos - first_]; }

 private:
  uint64_t Enter(View v, size_t pos) {
    const uint32_t hash = ((Load32(v.At(pos)) & 0xFFFFFF) * 2654435761u) >> (32 - kHashBits);
    const uint64_t bucket = bucket_[hash];
    bucket_[hash] = bucket << 16 | uint16_t(pos);
    return bucket;
  }

  size_t first_ = 0;
  uint64_t bucket_[size_t(1) << kHashBits] = {};
  uint64_t seen_[kBlock];
};

// Length of the common prefix of a and b, at most limit.
uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t len = 0;
  while (len + 8 <= limit) {
    uint64_t diff = Load64(a + len) ^ Load64(b + len);
    if (diff != 0) return len + uint32_t(std::countr_zero(diff) >> 3);
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

// How many of the 16 bytes at a and b are the same before the first that differs: in one
// compare without a branch where the processor has 16-byte vectors.
uint32_t Common16(const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const uint32_t same = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
  return uint32_t(std::countr_zero(~same | 0x10000u));
#else
  const uint64_t diff = Load64(a) ^ Load64(b);
  if (diff != 0) return uint32_t(std::countr_zero(diff) >> 3);
  return 8 + uint32_t(std::countr_zero(Load64(a + 8) ^ Load64(b + 8)) >> 3);
#endif
}

// The greedy parse, written out as it goes. Positions count from the first byte that
// matches may reach (0); the caller enters those before the first one parsed.
class Encoder {
 public:
  Encoder(size_t first, size_t parsed_bytes)
      : bits_(Reserve(out_, parsed_bytes)), pos_(first), entered_(first) {}

  void EnterHistory(View v, size_t from, size_t end) { positions_->Enter(v, from, end); }

  // Parses on until the position reaches parse_end. Bytes are read up to size (the end of
  // what v holds); positions are entered below size - 8 and searched below size - 16, where
  // their 16 bytes can be read.
  void Parse(View v, size_t size, size_t parse_end) {
    const size_t search_end = std::min(parse_end, size >= 16 ? size - 16 : 0);
    // The state of the parse in locals, which stay in registers: the stream's stores might
    // alias members, which would then go through memory at every step.
    size_t pos = pos_;
    BitOut bits = bits_;
    RecentPositions& positions = *positions_;
    while (pos < search_end) {
      const size_t block_end = std::min(EnterFor(v, size, pos), search_end);
      Room(bits, block_end - pos + kMaxLength);
      while (pos < block_end) pos = Step(v, size, pos, positions, bits);
    }
    pos_ = pos;
    bits_ = bits;
  }

  // Parses a up to a_size and b up to b_size (as Parse does each; both sizes at least 16),
  // side by side: each step waits for the length of the one before it, and the other
  // parse's steps fill some of that wait (binaries in 0.96 of the time).
  static void ParseTwo(Encoder& a, View va, size_t a_size, Encoder& b, View vb, size_t b_size) {
    const size_t a_end = a_size - 16;
    const size_t b_end = b_size - 16;
    size_t a_pos = a.pos_;
    size_t b_pos = b.pos_;
    BitOut a_bits = a.bits_;
    BitOut b_bits = b.bits_;
    RecentPositions& a_positions = *a.positions_;
    RecentPositions& b_positions = *b.positions_;
    while (a_pos < a_end && b_pos < b_end) {
      const size_t a_block_end = std::min(a.EnterFor(va, a_size, a_pos), a_end);
      const size_t b_block_end = std::min(b.EnterFor(vb, b_size, b_pos), b_end);
      a.Room(a_bits, a_block_end - a_pos + kMaxLength);
      b.Room(b_bits, b_block_end - b_pos + kMaxLength);
      while (a_pos < a_block_end && b_pos < b_block_end) {
        a_pos = Step(va, a_size, a_pos, a_positions, a_bits);
        b_pos = Step(vb, b_size, b_pos, b_positions, b_bits);
      }
    }
    a.pos_ = a_pos;
    a.bits_ = a_bits;
    b.pos_ = b_pos;
    b.bits_ = b_bits;
    a.Parse(va, a_size, a_size);
    b.Parse(vb, b_size, b_size);
  }

  // The bytes from the position up to end as literals: the last few of the input, which no
  // search looks at.
  void Literals(View v, size_t end) {
    if (pos_ < end) Room(bits_, end - pos_);
    for (; pos_ < end; ++pos_) bits_.Put(*v.At(pos_), 9);
  }

  std::vector<uint8_t> Finish(uint64_t* bit_length) {
    const uint64_t count = bits_.BitCount(out_.data());
    if (bit_length) *bit_length = count;
    out_.resize(size_t((count + 7) / 8));
    return std::move(out_);
  }

 private:
  // Enters blocks until pos is inside the last one entered (a match may have carried the
  // parse past the block before); returns where that block ends. pos < size - 16.
  size_t EnterFor(View v, size_t size, size_t pos) {
    while (entered_ <= pos) {
      const size_t end = std::min(entered_ + RecentPositions::kBlock, size - 8);
      positions_->EnterBlock(v, entered_, end);
      entered_ = end;
    }
    return entered_;
  }

  static uint32_t Longest(const uint32_t (&len)[4]) {
    return std::max(std::max(len[0], len[1]), std::max(len[2], len[3]));
  }
  // The offset of the first (the nearest) of the candidates of length best.
  static uint32_t Nearest(const uint32_t (&len)[4], uint32_t best, const uint32_t (&offset)[4]) {
    uint32_t nearest = len[2] == best ? offset[2] : offset[3];
    nearest = len[1] == best ? offset[1] : nearest;
    return len[0] == best ? offset[0] : nearest;
  }
  // Compares on the candidates whose len is best_len, which is where the comparing so far
  // stopped, up to limit; keeps the longest, the nearest of equals.
  static void CompareOn(const uint8_t* cur, uint32_t limit, const uint32_t (&len)[4],
                        const uint32_t (&offset)[4], uint32_t& best_len, uint32_t& best_offset) {
    const uint32_t from = best_len;
    for (int i = 0; i < 4; ++i) {
      if (len[i] != from) continue;
      // Only one that matches the byte after the longest so far can be longer.
      const uint8_t* match = cur - offset[i];
      if (best_len < limit && match[best_len] != cur[best_len]) continue;
      const uint32_t longer = from + CommonLength(match + from, cur + from, limit - from);
      if (longer > best_len) {
        best_len = longer;
        best_offset = offset[i];
      }
    }
  }

  // The offsets of the four candidates of pos in bucket and how many of their first 16 bytes
  // match, 0 for one outside the reach (read from the reach's edge, which can always be read).
  [[gnu::always_inline]] static void Candidates(const uint8_t* cur, size_t pos, uint64_t bucket,
                                                uint32_t reach, uint32_t (&offset)[4],
                                                uint32_t (&len)[4]) {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      offset[i] = uint16_t(uint32_t(pos) - uint32_t(bucket >> (16 * i)));
      len[i] =
          Common16(cur - std::min(offset[i], reach), cur) & (0u - uint32_t(offset[i] - 1 < reach));
    }
  }

  // The match at pos when some candidate's first 16 bytes all match: found out of line, so
  // that the candidates need not stay in registers or memory across the step for it.
  [[gnu::noinline]] static void Longer(const uint8_t* cur, size_t pos, uint64_t bucket,
                                       uint32_t reach, size_t size, uint32_t& best_len,
                                       uint32_t& best_offset) {
    uint32_t offset[4], len[4];
    Candidates(cur, pos, bucket, reach, offset, len);
    const uint32_t limit = uint32_t(std::min<size_t>(kMaxLength, size - pos));
    if (limit >= 48) {
      uint32_t more[4];
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        const uint32_t keep = 0u - uint32_t(len[i] == 16);
        const uint8_t* from = cur - (offset[i] & keep);
        const uint32_t first = Common16(from + 16, cur + 16);
        const uint32_t second = Common16(from + 32, cur + 32) & (0u - uint32_t(first == 16));
        more[i] = (16 + first + second) & keep;
      }
      best_len = Longest(more);
      best_offset = Nearest(more, best_len, offset);
      if (best_len == 48) CompareOn(cur, limit, more, offset, best_len, best_offset);
    } else {
      CompareOn(cur, limit, len, offset, best_len, best_offset);
    }
  }

  // Writes one literal or one match at pos (pos + 16 <= size) and returns the position after
  // it.
  [[gnu::always_inline]] static size_t Step(View v, size_t size, size_t pos,
                                            const RecentPositions& positions, BitOut& bits) {
    const uint8_t* cur = v.At(pos);
    const uint64_t bucket = positions.Seen(pos);
    // Offsets 1 up to the window or the start of the data, whichever is nearer.
    const uint32_t reach = uint32_t(std::min<size_t>(pos, kMaxOffset));
    // The parse waits for each step's length before the next can start, so the length is
    // found on a short path: the first 16 bytes of the four candidates side by side without
    // a branch (which would be mispredicted on data that packs poorly), the longest of them
    // as a tree, and the offset, which only the output needs, chosen beside it.
    uint32_t offset[4], len[4];
    Candidates(cur, pos, bucket, reach, offset, len);
    uint32_t best_len = Longest(len);
    uint32_t best_offset = Nearest(len, best_len, offset);
    if (best_len == 16) Longer(cur, pos, bucket, reach, size, best_len, best_offset);
    // A match of 2 bytes or less goes out as the literal of its first byte, without a
    // branch either.
    const uint32_t d = best_offset - 1;
    const Code length = kLengthCodes.code[best_len];
    const Code distance = kDistanceCodes.add[(d >> 9) & 31];
    // Chosen by a mask: the compiler would make two paths of a condition.
    const uint32_t match = 0u - uint32_t(best_len >= kMinLength);
    const uint32_t literal = *cur;
    const uint32_t value =
        ((length.bits << distance.count | (d + distance.bits)) & match) | (literal & ~match);
    const unsigned count = ((length.count + distance.count) & match) | (9 & ~match);
    bits.Put(value, count);
    return pos + ((best_len & match) | (1 & ~match));
  }

  // The stream is stored into out_ directly. Its capacity is the worst case, nine bits a
  // byte (a literal; every match takes fewer) and the eight bytes that each Put stores, so
  // it never moves; its size grows a block's worst case at a time, as zeroing all of it at
  // once would touch every page of the worst case where the stream touches only its own.
  static uint8_t* Reserve(std::vector<uint8_t>& out, size_t parsed_bytes) {
    out.reserve(parsed_bytes / 8 * 9 + 16);
    return out.data();
  }
  // Makes room for the codes of the next bytes (at most nine bits each).
  void Room(const BitOut& bits, size_t bytes) {
    const size_t need = bits.Bytes(out_.data()) + bytes / 8 * 9 + 16;
    if (out_.size() < need) out_.resize(std::min(need, out_.capacity()));
  }

  std::vector<uint8_t> out_;
  BitOut bits_;
  std::unique_ptr<RecentPositions> positions_ = std::make_unique<RecentPositions>();
  size_t pos_;      // the next byte to parse
  size_t entered_;  // positions below it are entered
};

// Input before the first byte that matches may reach.
size_t ReachFrom(size_t start) { return start > kMaxOffset ? start - kMaxOffset : 0; }

// The piece's first bytes read with the history: enough that the parse, once past them,
// reaches back into the piece alone.
constexpr size_t kJointBytes = 32768;
static_assert(kJointBytes >= kMaxOffset + kMaxLength + 8);

// Inputs of this many bytes or more are parsed as two halves side by side, the second with
// the bytes before it as history; the halves' streams are joined. Its matches may reach into
// the first half, so the second half loses only the match that would have run across.
constexpr size_t kTwoHalvesFrom = 128 * 1024;

std::vector<uint8_t> Join(Encoder& first, Encoder& second, uint64_t* bit_length) {
  EncodedPiece a, b;
  a.bytes = first.Finish(&a.bit_length);
  b.bytes = second.Finish(&b.bit_length);
  PieceJoiner joiner;
  joiner.Append(std::move(a));
  joiner.Append(std::move(b));
  joiner.Finish();
  if (bit_length) *bit_length = joiner.BitLength();
  return joiner.TakeBytes();
}

}  // namespace

std::vector<uint8_t> Method4Encode(std::span<const uint8_t> data, uint64_t* bit_length,
                                   size_t start) {
  const View v{data.data(), 0};
  const size_t size = data.size();
  if (size - start >= kTwoHalvesFrom) {
    const size_t mid = start + (size - start) / 2;
    Encoder first(start, mid - start);
    Encoder second(mid, size - mid);
    first.EnterHistory(v, ReachFrom(start), start);
    second.EnterHistory(v, ReachFrom(mid), mid);
    Encoder::ParseTwo(first, v, mid, second, v, size);
    first.Literals(v, mid);
    second.Literals(v, size);
    return Join(first, second, bit_length);
  }
  Encoder encoder(start, size - start);
  if (start + 8 < size) encoder.EnterHistory(v, ReachFrom(start), start);
  encoder.Parse(v, size, size);
  encoder.Literals(v, size);
  return encoder.Finish(bit_length);
}

std::vector<uint8_t> Method4Encode(std::span<const uint8_t> history, std::span<const uint8_t> data,
                                   uint64_t* bit_length) {
  if (history.empty()) return Method4Encode(data, bit_length, 0);
  // Positions count from the history's first byte, as they would in history and piece
  // joined, so that the stream is the same; the joint holds the history that matches may
  // reach and the piece's first bytes, a short copy rather than the whole piece.
  const size_t start = history.size();
  const size_t size = start + data.size();
  const size_t shift = ReachFrom(start);
  const size_t first = std::min(data.size(), kJointBytes);
  std::vector<uint8_t> joint(history.begin() + long(shift), history.end());
  joint.insert(joint.end(), data.begin(), data.begin() + long(first));
  const View near{joint.data(), shift};
  const size_t near_size = start + first;
  // Parsed from the joint while every match found there, of any length, lies inside it;
  // then from the piece, where every position the parse can reach back to is.
  const size_t near_end = near_size - kMaxLength - 8;
  const View far{data.data(), start};
  if (data.size() >= kTwoHalvesFrom) {
    const size_t mid = start + data.size() / 2;
    Encoder head(start, mid - start);
    Encoder tail(mid, size - mid);
    head.EnterHistory(near, shift, start);
    head.Parse(near, near_size, near_end);
    tail.EnterHistory(far, ReachFrom(mid), mid);
    Encoder::ParseTwo(head, far, mid, tail, far, size);
    head.Literals(far, mid);
    tail.Literals(far, size);
    return Join(head, tail, bit_length);
  }
  Encoder encoder(start, data.size());
  if (start + 8 < near_size) encoder.EnterHistory(near, shift, start);
  if (first == data.size()) {
    encoder.Parse(near, size, size);
    encoder.Literals(near, size);
    return encoder.Finish(bit_length);
  }
  encoder.Parse(near, near_size, near_end);
  encoder.Parse(far, size, size);
  encoder.Literals(far, size);
  return encoder.Finish(bit_length);
}

}  // namespace kez

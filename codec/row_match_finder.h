// Match finder of the faster lazy parse. The earlier positions are kept in rows by a hash of
// their first four bytes: each row holds the last kRowSlots positions of its hash values,
// newest first, beside a tag byte of more hash bits for each. A search compares the row's
// tags with its own at once and visits only the positions whose tag agrees: no walk from
// position to position as on a hash chain, where every step waited for the link before it,
// and few strangers, which chains keyed on three bytes visited most on binaries. Beside the
// rows, the last position of each three-byte string: a three-byte match is worth its bits
// only near, so the nearest one is all that is kept of them.
//
// Driven like the finders of lz_match_finder.h: every position from 0 upwards is visited once,
// in order, by Find or Skip; a match found is real and never runs past the data.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/lz_match_finder.h"

namespace kez {

class RowMatchFinder {
 public:
  // Up to max_chain earlier positions are tried per search (at most kRowSlots); a match of
  // nice_length ends it; matches of three bytes are found only up to near_offset back.
  RowMatchFinder(std::span<const uint8_t> data, uint32_t max_offset, uint32_t max_chain,
                 uint32_t nice_length, uint32_t near_offset)
      : data_(data),
        max_offset_(max_offset),
        near_offset_(std::min(near_offset, max_offset)),
        max_chain_(std::clamp<uint32_t>(max_chain, 1, kRowSlots)),
        nice_length_(std::clamp(nice_length, kMinMatch, kMaxMatch)),
        origin_(size_t(0) - kOriginGap),
        head3_(size_t(1) << kHash3Bits, 0),
        tags_(kRows * kRowSlots, 0),
        keys_(kRows * kRowSlots, 0),
        newest_(kRows, 0) {}

  // Enters pos and returns its longest match, if it is longer than min_length (0 when there
  // is none). chain_divisor > 1 cuts the search short, for a caller that already holds a
  // good match elsewhere.
  LzMatch Find(size_t pos, uint32_t min_length, uint32_t chain_divisor = 1) {
    LzMatch best;
    const size_t size = data_.size();
    // The last three bytes are left as literals: they would need the three-byte table alone.
    if (pos + 4 > size) return best;
    if (Key(pos) >= kRebaseAt) Rebase(pos);
    const uint8_t* cur = data_.data() + pos;
    const uint32_t here = Load32(cur);
    const uint32_t hash = (here * 2654435761u) >> (32 - kRowBits - 8);
    const size_t row = size_t(hash >> 8) * kRowSlots;
    const uint8_t tag = uint8_t(hash);
    const unsigned newest = newest_[hash >> 8];
    // Slots whose tag agrees, rotated so that bit 0 stands for the newest position; the
    // oldest, whose slot pos takes, is left out.
    uint32_t agree = TagMask(&tags_[row], tag);
    agree = ((agree >> newest) | (agree << (kRowSlots - newest))) & (kSlotBits >> 1);
    const uint32_t near3 = EnterThree(pos, here);
    Enter(pos, row, hash >> 8, tag, newest);

    const uint32_t limit = uint32_t(std::min<size_t>(kMaxMatch, size - pos));
    if (min_length >= limit) return best;
    uint32_t best_len = min_length;
    if (best_len < 3) {
      size_t back = Back(pos, near3);
      if (back <= near_offset_ && ((Load32(cur - back) ^ here) & 0xFFFFFF) == 0) {
        best = {3, uint32_t(back)};
        best_len = 3;
      }
    }
    const uint32_t nice = std::min(nice_length_, limit);
    // A candidate must equal the first four bytes, and the four that end at the byte that
    // would make it longer than the best so far.
    uint32_t probe = std::max(best_len, 3u) - 3;
    uint32_t tail = Load32(cur + probe);
    for (uint32_t chain = std::max<uint32_t>(max_chain_ / chain_divisor, 1);
         agree != 0 && chain > 0; --chain, agree &= agree - 1) {
      const unsigned slot = (newest + unsigned(std::countr_zero(agree))) % kRowSlots;
      const size_t back = Back(pos, keys_[row + slot]);
      if (back > max_offset_) break;  // the slots are newest first: the rest lie further
      const uint8_t* m = cur - back;
      if (Load32(m + probe) == tail && Load32(m) == here) {
        uint32_t len = MatchLength(m, cur, limit);
        if (len > best_len) {
          best_len = len;
          best = {len, uint32_t(back)};
          if (len >= nice) break;
          probe = len - 3;
          tail = Load32(cur + probe);
        }
      }
    }
    return best;
  }

  // Enters pos without searching.
  void Skip(size_t pos) {
    if (pos + 4 > data_.size()) return;
    if (Key(pos) >= kRebaseAt) Rebase(pos);
    const uint32_t here = Load32(data_.data() + pos);
    const uint32_t hash = (here * 2654435761u) >> (32 - kRowBits - 8);
    EnterThree(pos, here);
    Enter(pos, size_t(hash >> 8) * kRowSlots, hash >> 8, uint8_t(hash), newest_[hash >> 8]);
  }

 private:
  static constexpr unsigned kRowBits = 12;
  static constexpr size_t kRows = size_t(1) << kRowBits;
  static constexpr unsigned kRowSlots = 16;
  static constexpr uint32_t kSlotBits = (1u << kRowSlots) - 1;
  static constexpr unsigned kHash3Bits = 14;
  // Positions are kept as keys, a distance from a moving origin, so that inputs of any
  // length fit in 32 bits; the origin stays this far below every position, so that an
  // empty entry (key 0) is always too far back to be used.
  static constexpr size_t kOriginGap = 1u << 16;
  static constexpr uint32_t kRebaseAt = 1u << 31;

  static uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
  }
  static uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
  }

  // Bit i set where tags[i] equals tag.
  static uint32_t TagMask(const uint8_t* tags, uint8_t tag) {
#if defined(__SSE2__)
    __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags));
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(row, _mm_set1_epi8(char(tag)))));
#else
    uint32_t mask = 0;
    for (unsigned i = 0; i < kRowSlots; ++i) mask |= uint32_t(tags[i] == tag) << i;
    return mask;
#endif
  }

  // Length of the match of m at cur, whose first four bytes are known equal, up to limit
  // (the bytes up to cur + limit lie inside the data).
  static uint32_t MatchLength(const uint8_t* m, const uint8_t* cur, uint32_t limit) {
    uint32_t len = 4;
    while (len + 8 <= limit) {
      uint64_t diff = Load64(m + len) ^ Load64(cur + len);
      if (diff != 0) return len + uint32_t(std::countr_zero(diff) >> 3);
      len += 8;
    }
    while (len < limit && m[len] == cur[len]) ++len;
    return len;
  }

  uint32_t Key(size_t pos) const { return uint32_t(pos - origin_); }
  size_t Back(size_t pos, uint32_t key) const { return pos - origin_ - key; }

  // Enters pos in its row (newest its row's newest slot so far), as that row's newest.
  void Enter(size_t pos, size_t row, uint32_t row_index, uint8_t tag, unsigned newest) {
    const unsigned slot = (newest + kRowSlots - 1) % kRowSlots;
    newest_[row_index] = uint8_t(slot);
    tags_[row + slot] = tag;
    keys_[row + slot] = Key(pos);
  }

  // Enters pos, whose first four bytes are here, as the last of its three bytes; returns
  // the one before.
  uint32_t EnterThree(size_t pos, uint32_t here) {
    uint32_t& head3 = head3_[((here << 8) * 2654435761u) >> (32 - kHash3Bits)];
    const uint32_t previous = head3;
    head3 = Key(pos);
    return previous;
  }

  void Rebase(size_t pos) {
    const size_t new_origin = pos - kOriginGap;
    const uint32_t delta = uint32_t(new_origin - origin_);
    for (std::vector<uint32_t>* table : {&head3_, &keys_})
      for (uint32_t& v : *table) v = v > delta ? v - delta : 0;
    origin_ = new_origin;
  }

  const std::span<const uint8_t> data_;
  const uint32_t max_offset_;
  const uint32_t near_offset_;
  const uint32_t max_chain_;
  const uint32_t nice_length_;
  size_t origin_;
  std::vector<uint32_t> head3_;
  std::vector<uint8_t> tags_;    // kRowSlots a row
  std::vector<uint32_t> keys_;   // kRowSlots a row
  std::vector<uint8_t> newest_;  // slot of each row's newest position
};

}  // namespace kez

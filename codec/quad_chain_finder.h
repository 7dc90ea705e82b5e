// Match finder of the faster lazy parse: hash chains over the first four bytes of each
// position, and beside them the last position of each three-byte string. Chains keyed on
// three bytes spent most of their visits on positions that share only those three (on
// binaries above all), while a three-byte match is worth its bits only when it lies near,
// so the nearest one is all that is kept of them.
//
// Driven like the finder of lz_match_finder.h: every position from 0 upwards is visited once,
// in order, by Find or Skip; a match found is real and never runs past the data.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "codec/byte_compare.h"
#include "codec/lz_match_finder.h"

namespace kez {

class QuadChainMatchFinder {
 public:
  // Up to max_chain earlier positions are tried per search; a match of nice_length ends it;
  // matches of three bytes are found only up to near_offset back.
  QuadChainMatchFinder(std::span<const uint8_t> data, uint32_t max_offset, uint32_t max_chain,
                       uint32_t nice_length, uint32_t near_offset)
      : data_(data),
        max_offset_(max_offset),
        near_offset_(std::min(near_offset, max_offset)),
        max_chain_(std::max<uint32_t>(max_chain, 1)),
        nice_length_(std::clamp(nice_length, kMinMatch, kMaxMatch)),
        origin_(size_t(0) - kOriginGap),
        hash3_bits_(TableBits(data.size(), 1, kHash3Bits)),
        hash4_bits_(TableBits(data.size(), 0, kHash4Bits)),
        slot_mask_((size_t(1) << TableBits(data.size(), 0, kSlotBits)) - 1),
        head3_(size_t(1) << hash3_bits_, 0),
        head4_(size_t(1) << hash4_bits_, 0),
        links_(slot_mask_ + 1, 0) {}

  // Enters pos and returns its longest match, if it is longer than min_length (0 when there
  // is none). chain_divisor > 1 cuts the search short, for a caller that already holds a
  // good match elsewhere.
  LzMatch Find(size_t pos, uint32_t min_length, uint32_t chain_divisor = 1) {
    LzMatch best;
    const size_t size = data_.size();
    // The last three bytes are left as literals: they would need the three-byte table alone.
    if (pos + 4 > size) return best;
    const uint8_t* cur = data_.data() + pos;
    const uint32_t here = Load32(cur);
    uint32_t near3 = 0;
    uint32_t key = Insert(pos, here, &near3);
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
    for (uint32_t chain = std::max<uint32_t>(max_chain_ / chain_divisor, 1); chain > 0; --chain) {
      size_t back = Back(pos, key);
      if (back > max_offset_) break;
      const uint8_t* m = cur - back;
      if (Load32(m + probe) == tail && Load32(m) == here) {
        uint32_t len = CommonLength(m, cur, 4, limit);  // the first four are equal
        if (len > best_len) {
          best_len = len;
          best = {len, uint32_t(back)};
          if (len >= nice) break;
          probe = len - 3;
          tail = Load32(cur + probe);
        }
      }
      key = links_[(pos - back + slot_shift_) & slot_mask_];
    }
    return best;
  }

  // Goes on in another buffer that holds the same bytes from a later start: position p of
  // data is position p + shift of the data so far. Every position still to be visited, and
  // the window before it, must lie in data.
  void MoveTo(std::span<const uint8_t> data, size_t shift) {
    data_ = data;
    origin_ -= shift;
    slot_shift_ += shift;
  }

  // Enters pos without searching.
  void Skip(size_t pos) {
    if (pos + 4 > data_.size()) return;
    uint32_t near3;
    Insert(pos, Load32(data_.data() + pos), &near3);
  }

 private:
  static constexpr unsigned kHash3Bits = 14;
  static constexpr unsigned kHash4Bits = 17;
  // Link slots: a power of two above the largest offset, so that the slot of a position
  // inside the window is never reused while it is inside.
  static constexpr unsigned kSlotBits = 15;

  // Bits of a table for an input of size bytes: as many entries as the input has bytes or
  // more (fewer by the power of two `fewer`), at least 2^8, at most 2^most. A small member
  // needs no more, and zeroing the whole tables (700 KB) for each of many small members
  // took longer than encoding them. (Link slots above the input's size are never reused.)
  static unsigned TableBits(size_t size, unsigned fewer, unsigned most) {
    const unsigned bits = unsigned(std::bit_width(size));
    return std::clamp(bits > fewer ? bits - fewer : 0u, 8u, most);
  }
  // Positions are kept as keys, a distance from a moving origin, so that inputs of any
  // length fit in 32 bits; the origin stays this far below every position, so that an
  // empty entry (key 0) is always too far back to be used.
  static constexpr size_t kOriginGap = 1u << 16;
  static constexpr uint32_t kRebaseAt = 1u << 31;

  uint32_t Key(size_t pos) const { return uint32_t(pos - origin_); }
  size_t Back(size_t pos, uint32_t key) const { return pos - origin_ - key; }

  // Enters pos, whose first four bytes are here; returns the previous position with the
  // same four-byte hash and sets *near3 to that with the same three-byte hash.
  uint32_t Insert(size_t pos, uint32_t here, uint32_t* near3) {
    if (Key(pos) >= kRebaseAt) Rebase(pos);
    const uint32_t key = Key(pos);
    uint32_t& head3 = head3_[((here << 8) * 2654435761u) >> (32 - hash3_bits_)];
    *near3 = head3;
    head3 = key;
    uint32_t& head4 = head4_[(here * 2654435761u) >> (32 - hash4_bits_)];
    uint32_t previous = head4;
    head4 = key;
    links_[(pos + slot_shift_) & slot_mask_] = previous;
    return previous;
  }

  void Rebase(size_t pos) {
    const size_t new_origin = pos - kOriginGap;
    const uint32_t delta = uint32_t(new_origin - origin_);
    for (std::vector<uint32_t>* table : {&head3_, &head4_, &links_})
      for (uint32_t& v : *table) v = v > delta ? v - delta : 0;
    origin_ = new_origin;
  }

  std::span<const uint8_t> data_;
  const uint32_t max_offset_;
  const uint32_t near_offset_;
  const uint32_t max_chain_;
  const uint32_t nice_length_;
  size_t origin_;
  size_t slot_shift_ = 0;  // added to a position for its link slot (see MoveTo)
  const unsigned hash3_bits_;
  const unsigned hash4_bits_;
  const size_t slot_mask_;
  std::vector<uint32_t> head3_;
  std::vector<uint32_t> head4_;
  std::vector<uint32_t> links_;
};

}  // namespace kez

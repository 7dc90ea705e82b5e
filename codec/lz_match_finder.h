// Match finder of the stronger encoders: it looks back into the data already passed for the
// strings that the decoders can copy from their 26,624-byte dictionary.
//
// The finder sees the whole input at once and is driven forward one position at a time:
// every position from 0 upwards must be visited exactly once, in order, by one of its
// calls. A match found at pos is real: its bytes equal the ones offset bytes back, it never
// runs past the end of the data, and offset never exceeds the finder's maximum.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace kez {

inline constexpr uint32_t kMinMatch = 3;
inline constexpr uint32_t kMaxMatch = 256;

struct LzMatch {
  uint32_t length = 0;  // 0 for none, else kMinMatch to kMaxMatch
  uint32_t offset = 0;  // bytes back, 1 to the finder's maximum offset
};

// What the finder keeps: the data, its limits, and the earlier positions, found by a hash
// of their first three bytes (head) and linked to each other through one or two slots per
// position (links). Positions are stored as keys, a distance from a moving origin, so that
// inputs of any length fit in 32 bits; key 0 stands for "no position".
class LzTables {
 public:
  LzTables(std::span<const uint8_t> data, uint32_t max_offset, uint32_t search_limit,
           uint32_t nice_length, unsigned hash_bits, unsigned links_per_slot);

  uint32_t Key(size_t pos) const { return uint32_t(pos - origin_); }
  // Bytes from the stored position back to pos; too many for any window for key 0.
  size_t Back(size_t pos, uint32_t key) const { return pos - origin_ - key; }
  // Head entry of the three bytes at pos (pos + 3 <= data.size()).
  uint32_t& Head(size_t pos) {
    const uint8_t* p = data.data() + pos;
    uint32_t v = pos + 4 <= data.size() ? Load24(p) : p[0] | p[1] << 8 | p[2] << 16;
    return head_[(v * 2654435761u) >> hash_shift_];
  }
  // First link slot of pos.
  uint32_t* Links(size_t pos) { return &links_[(pos & kSlotMask) * links_per_slot_]; }
  // To be called before pos is entered: moves the origin up before keys pass 31 bits.
  void Reach(size_t pos) {
    if (Key(pos) >= kRebaseAt) Rebase(pos);
  }

  const std::span<const uint8_t> data;
  const uint32_t max_offset;
  const uint32_t search_limit;  // chain positions or tree nodes looked at per search
  const uint32_t nice_length;   // a match this long ends a search

 private:
  static constexpr uint32_t kRebaseAt = 1u << 31;
  // Slots for the links between positions: a power of two above the largest offset, so
  // that the slot of a position inside the window is never reused while it is inside.
  static constexpr size_t kSlots = 1u << 15;
  static constexpr size_t kSlotMask = kSlots - 1;
  // The origin stays this far below every position, so that an empty entry (key 0) is
  // always too far back to be used.
  static constexpr size_t kOriginGap = 1u << 16;
  static_assert(kSlots < kOriginGap);
  // The first three bytes at p of four that may be read, as a little-endian number.
  static uint32_t Load24(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v & 0xFFFFFF;
  }
  void Rebase(size_t pos);

  size_t origin_;
  unsigned hash_shift_;
  unsigned links_per_slot_;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> links_;
};

// Binary trees of the earlier positions with the same three bytes, ordered by the strings
// that start there: for the optimal parser, which wants every useful match at each position.
class BinaryTreeMatchFinder {
 public:
  // At most max_depth nodes are visited per position; a match of nice_length ends the
  // search (nice_length from kMinMatch to kMaxMatch).
  BinaryTreeMatchFinder(std::span<const uint8_t> data, uint32_t max_offset, uint32_t max_depth,
                        uint32_t nice_length);

  // Enters pos and writes its matches to out (room for kMaxMatch entries): increasing in
  // length, each the nearest found of its length or longer. Returns their number.
  size_t FindAll(size_t pos, LzMatch* out);
  // Enters pos without collecting matches.
  void Skip(size_t pos);

 private:
  size_t Search(size_t pos, LzMatch* out, bool collect);

  LzTables t_;
};

}  // namespace kez

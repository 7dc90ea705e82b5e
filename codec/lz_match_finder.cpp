#include "codec/lz_match_finder.h"

#include <algorithm>

#include "codec/byte_compare.h"

namespace kez {
namespace {

constexpr unsigned kTreeHashBits = 16;

size_t MaxLength(const LzTables& t, size_t pos) {
  return std::min<size_t>(kMaxMatch, t.data.size() - pos);
}

}  // namespace

LzTables::LzTables(std::span<const uint8_t> data, uint32_t max_offset, uint32_t search_limit,
                   uint32_t nice_length, unsigned hash_bits, unsigned links_per_slot)
    : data(data),
      max_offset(max_offset),
      search_limit(std::max<uint32_t>(search_limit, 1)),
      nice_length(std::clamp(nice_length, kMinMatch, kMaxMatch)),
      origin_(size_t(0) - kOriginGap),
      hash_shift_(32 - hash_bits),
      links_per_slot_(links_per_slot),
      head_(size_t(1) << hash_bits, 0),
      links_(kSlots * links_per_slot, 0) {}

void LzTables::Rebase(size_t pos) {
  size_t new_origin = pos - kOriginGap;
  uint32_t delta = uint32_t(new_origin - origin_);
  for (uint32_t& v : head_) v = v > delta ? v - delta : 0;
  for (uint32_t& v : links_) v = v > delta ? v - delta : 0;
  origin_ = new_origin;
}

// ---- binary trees ----

BinaryTreeMatchFinder::BinaryTreeMatchFinder(std::span<const uint8_t> data, uint32_t max_offset,
                                             uint32_t max_depth, uint32_t nice_length)
    : t_(data, max_offset, max_depth, nice_length, kTreeHashBits, 2) {}

size_t BinaryTreeMatchFinder::FindAll(size_t pos, LzMatch* out) { return Search(pos, out, true); }

void BinaryTreeMatchFinder::Skip(size_t pos) { Search(pos, nullptr, false); }

// The tree of a hash value is ordered by the first nice_length bytes of its strings, a string
// that runs into the end of the data counting as smaller than any longer one. Each position
// is inserted at the root while the search walks down, splitting the tree into the strings
// below and above it; the walk skips the bytes that both neighbours share with it.
size_t BinaryTreeMatchFinder::Search(size_t pos, LzMatch* out, bool collect) {
  const size_t size = t_.data.size();
  if (pos + kMinMatch > size) return 0;
  t_.Reach(pos);
  const uint32_t limit = uint32_t(MaxLength(t_, pos));

  uint32_t& head = t_.Head(pos);
  uint32_t key = head;
  head = t_.Key(pos);
  // The hash entry of the position after next, read two searches from now: fetched while
  // this walk goes on (binaries: the search 0.93-0.95 of its time).
  if (pos + 2 + kMinMatch <= size) __builtin_prefetch(&t_.Head(pos + 2));
  // The two links of a node: the subtrees of the strings below it and above it.
  uint32_t* pending_lower = t_.Links(pos);
  uint32_t* pending_upper = pending_lower + 1;

  const uint8_t* base = t_.data.data();
  const uint8_t* cur = base + pos;
  uint32_t lower_len = 0;  // common prefix with the nearest string known to be below
  uint32_t upper_len = 0;  // and above
  uint32_t best_len = kMinMatch - 1;
  size_t found = 0;
  for (uint32_t depth = t_.search_limit; depth > 0; --depth) {
    size_t back = t_.Back(pos, key);
    if (back > t_.max_offset) break;
    size_t cand = pos - back;
    uint32_t* node = t_.Links(cand);
    uint32_t len = std::min(lower_len, upper_len);
    len = CommonLength(base + cand, cur, len, limit);
    if (len > best_len) {
      best_len = len;
      if (collect) out[found++] = {len, uint32_t(back)};
    }
    if (len >= t_.nice_length) {
      // Equal as far as the order looks: pos takes the node's place.
      *pending_lower = node[0];
      *pending_upper = node[1];
      return found;
    }
    // The earlier string is the longer one: where pos runs out first, it is the smaller.
    if (len < limit && base[cand + len] < cur[len]) {
      *pending_lower = key;
      pending_lower = &node[1];
      key = node[1];
      lower_len = len;
    } else {
      *pending_upper = key;
      pending_upper = &node[0];
      key = node[0];
      upper_len = len;
    }
  }
  *pending_lower = 0;
  *pending_upper = 0;
  return found;
}

}  // namespace kez

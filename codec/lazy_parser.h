// Lazy parsing over hash chains, for the fast method: at each position take the longest
// match, unless the next position has a longer one, in which case the byte here goes out as
// a literal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/lz_match_finder.h"

namespace kez {

struct LazyParams {
  uint32_t max_chain;    // chain positions tried per search
  uint32_t nice_length;  // a match this long ends the search
  uint32_t lazy_length;  // no look at the next position after a match this long
  uint32_t good_length;  // after a match this long the next search tries a quarter
  uint32_t far_offset;   // three-byte matches further back than this are not worth it
};

// Parses data from pos up to at least end (it stops where the last symbol ends, never past
// data.size()) and hands each symbol to the sink: sink.Literal(byte) or
// sink.Match(length, offset). Every position is entered in the finder (a QuadChainMatchFinder
// or one driven alike). Returns the position where it stopped.
template <typename Finder, typename Sink>
size_t LazyParse(std::span<const uint8_t> data, size_t pos, size_t end, Finder& finder,
                 const LazyParams& params, Sink& sink) {
  auto worth = [&](LzMatch m) {
    return m.length > kMinMatch || (m.length == kMinMatch && m.offset <= params.far_offset);
  };
  LzMatch held;          // the match at pos - 1, waiting for the look at pos
  bool pending = false;  // whether the byte at pos - 1 still needs a symbol
  auto emit_held = [&] {
    // The match held back starts one byte back; pos itself is already entered.
    sink.Match(held.length, held.offset);
    size_t stop = pos - 1 + held.length;
    while (++pos < stop) finder.Skip(pos);
    held = LzMatch{};
    pending = false;
  };
  while (pos < end) {
    LzMatch m;
    if (held.length < params.lazy_length) {
      m = finder.Find(pos, held.length, held.length >= params.good_length ? 4 : 1);
      if (m.length != 0 && !worth(m)) m = LzMatch{};
    } else {
      finder.Skip(pos);
    }
    if (held.length != 0 && m.length <= held.length) {
      emit_held();
      continue;
    }
    if (pending) sink.Literal(data[pos - 1]);
    held = m;
    pending = true;
    ++pos;
  }
  if (pending) {
    if (held.length != 0) {
      // pos is not entered yet here: the matched bytes from pos on are.
      finder.Skip(pos);
      emit_held();
    } else {
      sink.Literal(data[pos - 1]);
    }
  }
  return pos;
}

}  // namespace kez

// The four-byte hash chains of the fast method against a plain search of the window: every
// match reported is real and within reach, and with chains long enough to see every
// candidate none of four bytes or more is missed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/quad_chain_finder.h"

namespace kez {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWindow = 1000;
constexpr uint32_t kNear = 200;
constexpr uint32_t kNice = 100;

// Length of the common prefix of the strings at pos - back and pos, at most limit.
uint32_t Common(const Bytes& data, size_t pos, size_t back, uint32_t limit) {
  uint32_t len = 0;
  while (len < limit && data[pos - back + len] == data[pos + len]) ++len;
  return len;
}

// A small alphabet (many matches of three and four bytes), copies of every length with a
// changed byte now and then, a run, and an alphabet of eight (three-byte matches at every
// distance, around the near limit too).
Bytes Input(int kind) {
  std::mt19937 rng(uint32_t(kind) + 3);
  Bytes out;
  while (out.size() < 5000) {
    if (kind == 0 || kind == 3) {
      out.push_back(uint8_t('a' + rng() % (kind == 0 ? 4 : 8)));
    } else if (kind == 1 && out.size() > 100 && rng() % 3 != 0) {
      size_t back = 1 + rng() % std::min<size_t>(out.size(), kWindow + 50);
      for (size_t k = 3 + rng() % 200; k > 0; --k) out.push_back(out[out.size() - back]);
    } else {
      out.push_back(uint8_t(kind == 2 ? 'x' : rng()));
    }
  }
  return out;
}

TEST(QuadChainMatchFinder, FindsWhatAPlainSearchFinds) {
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    const Bytes data = Input(kind);
    QuadChainMatchFinder finder(data, kWindow, 1u << 20, kNice, kNear);
    size_t threes = 0;
    for (size_t pos = 0; pos < data.size(); ++pos) {
      // Now and then a position is entered without a search, or searched above a length.
      if (pos % 7 == 3) {
        finder.Skip(pos);
        continue;
      }
      const uint32_t min_length = pos % 5 == 0 ? 4 : 0;
      const LzMatch m = finder.Find(pos, min_length);
      const uint32_t limit = uint32_t(std::min<size_t>(kMaxMatch, data.size() - pos));
      uint32_t longest = 0;
      for (size_t back = 1; back <= std::min<size_t>(kWindow, pos); ++back)
        longest = std::max(longest, Common(data, pos, back, limit));
      ASSERT_LE(m.length, limit) << pos;
      if (m.length == 0) {
        // The last three positions are never searched.
        if (pos + 4 <= data.size()) {
          ASSERT_LE(longest, std::max(min_length, 3u)) << pos;
        }
        continue;
      }
      ASSERT_GT(m.length, min_length) << pos;
      ASSERT_GE(m.offset, 1u);
      ASSERT_LE(m.offset, m.length == 3 ? kNear : kWindow) << pos;
      ASSERT_GE(Common(data, pos, m.offset, limit), m.length) << pos;
      // A match of nice length ends the search; short of that the longest is found (of
      // three bytes only when there is none longer).
      if (longest >= kNice) {
        ASSERT_GE(m.length, kNice) << pos;
      } else {
        ASSERT_EQ(m.length, longest) << pos;
      }
      threes += m.length == 3;
    }
    if (kind == 0 || kind == 3) {
      EXPECT_GT(threes, 0u);  // the three-byte table is reached
    }
  }
}

}  // namespace
}  // namespace kez

#include "codec/huffman_code.h"

#include <algorithm>

namespace kez {
namespace {

// Code lengths of an unlimited minimum-redundancy code, computed in place (Moffat and
// Katajainen): a holds m >= 2 weights in increasing order and receives their lengths.
void MinimumRedundancyLengths(uint32_t* a, int m) {
  // Left to right: merge into internal nodes, each slot then holding its parent's index.
  a[0] += a[1];
  int root = 0;
  int leaf = 2;
  for (int next = 1; next < m - 1; ++next) {
    if (leaf >= m || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = uint32_t(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= m || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = uint32_t(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  // Right to left: depths of the internal nodes.
  a[m - 2] = 0;
  for (int next = m - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
  // Right to left: depths of the leaves.
  int available = 1;
  int used = 0;
  uint32_t depth = 0;
  root = m - 2;
  int next = m - 1;
  while (available > 0) {
    while (root >= 0 && a[root] == depth) {
      ++used;
      --root;
    }
    while (available > used) {
      a[next--] = depth;
      --available;
    }
    available = 2 * used;
    ++depth;
    used = 0;
  }
}

}  // namespace

unsigned BuildCodeLengths(std::span<const uint32_t> freq, unsigned max_bits,
                          std::span<uint8_t> lengths) {
  std::fill(lengths.begin(), lengths.end(), uint8_t(0));
  // Used symbols by increasing frequency, then symbol: frequency << 32 | symbol. Fixed arrays,
  // since the encoder builds small codes many times over while it weighs block tables.
  uint64_t order[kMaxAlphabet];
  int m = 0;
  for (uint32_t s = 0; s < freq.size(); ++s)
    if (freq[s] != 0) order[m++] = uint64_t(freq[s]) << 32 | s;
  if (m < 2) return unsigned(m);
  std::sort(order, order + m);

  uint32_t a[kMaxAlphabet];
  for (int i = 0; i < m; ++i) a[i] = uint32_t(order[i] >> 32);
  MinimumRedundancyLengths(a, m);

  // Count the codes of each length; lengths above the limit are brought down while the
  // code space stays exactly full: two codes of the deepest level become one a level up,
  // and the other one is hung below a shallower code, which moves one level down. A code
  // deeper than 46 levels would need a total frequency of 2^32 or more (the Fibonacci
  // numbers), which the 32-bit weights cannot hold anyway.
  uint32_t count[48] = {};
  const unsigned deepest = std::max<unsigned>(a[0], max_bits);
  for (int i = 0; i < m; ++i) ++count[a[i]];
  for (unsigned i = deepest; i > max_bits; --i) {
    while (count[i] > 0) {
      unsigned j = i - 2;
      while (count[j] == 0) --j;
      count[i] -= 2;
      count[i - 1] += 1;
      count[j + 1] += 2;
      count[j] -= 1;
    }
  }
  // The least frequent symbols take the longest codes.
  int i = 0;
  for (unsigned len = max_bits; len >= 1; --len)
    for (uint32_t k = 0; k < count[len]; ++k) lengths[uint32_t(order[i++])] = uint8_t(len);
  return unsigned(m);
}

void BuildCanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes) {
  uint32_t count[kMaxCodeBits + 1] = {};
  for (uint8_t len : lengths) ++count[len];
  count[0] = 0;
  uint32_t next[kMaxCodeBits + 2] = {};
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) next[len + 1] = (next[len] + count[len]) << 1;
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) codes[s] = uint16_t(next[lengths[s]]++);
}

}  // namespace kez

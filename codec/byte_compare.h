// Loads of little-endian words from unaligned bytes, and the length of the common start of
// two strings compared eight bytes at a time: the inner loops of every match finder.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kez {

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Length of the common start of the strings at a and b, from the first from bytes (known
// equal) up to limit; the bytes up to a + limit and b + limit must be readable.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
  uint32_t len = from;
  while (len + 8 <= limit) {
    uint64_t diff = Load64(a + len) ^ Load64(b + len);
    if (diff != 0) return len + uint32_t(std::countr_zero(diff) >> 3);
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

}  // namespace kez

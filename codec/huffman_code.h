// Prefix codes for the encoder of methods 1 to 3: optimal code lengths under a length limit
// and the canonical codes that the decoder rebuilds from those lengths.
#pragma once

#include <cstdint>
#include <span>

namespace kez {

inline constexpr unsigned kMaxCodeBits = 16;
// Symbols of the largest alphabet that BuildCodeLengths takes.
inline constexpr unsigned kMaxAlphabet = 512;

// Lengths of an optimal prefix code for the frequencies with no length above max_bits
// (2^max_bits must be at least the number of symbols used, which must not exceed
// kMaxAlphabet). Unused symbols get length 0.
// With two or more used symbols the code fills the code space exactly; with fewer, every
// length is 0 (a single symbol needs no bits). Returns the number of used symbols.
unsigned BuildCodeLengths(std::span<const uint32_t> freq, unsigned max_bits,
                          std::span<uint8_t> lengths);

// Canonical codes for the lengths: in increasing order of length, and within one length in
// increasing order of symbol, the first code being all zero bits.
void BuildCanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes);

}  // namespace kez

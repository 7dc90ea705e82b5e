// Blocks of the methods 1 to 3 stream: a symbol count, three code tables and the coded
// symbols. Shared by the parsers of the three methods, which decide what goes into a block;
// this file decides how it is written.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "codec/bit_writer.h"

namespace kez {

inline constexpr unsigned kLiteralLengthSymbols = 510;  // bytes 0-255, lengths 3-256
inline constexpr unsigned kDistanceSymbols = 17;
inline constexpr unsigned kCodeLengthSymbols = 19;
inline constexpr uint32_t kMaxBlockSymbols = 65536;

// One literal (code 0 to 255) or match (code = length + 253, distance = offset - 1).
struct LzSymbol {
  uint16_t code;
  uint16_t distance;
};

inline LzSymbol LiteralSymbol(uint8_t byte) { return {byte, 0}; }
inline LzSymbol MatchSymbol(uint32_t length, uint32_t offset) {
  return {uint16_t(length + 253), uint16_t(offset - 1)};
}
inline uint32_t SymbolLength(LzSymbol s) { return s.code < 256 ? 1 : s.code - 253u; }

// Distance symbol of a distance value: 0 for 0, else the bit width of the value, which is
// followed by that width minus one bits.
inline unsigned DistanceSlot(uint32_t distance) { return unsigned(std::bit_width(distance)); }
inline unsigned DistanceExtraBits(unsigned slot) { return slot == 0 ? 0 : slot - 1; }

// Symbol frequencies of a block.
struct SymbolStats {
  uint32_t literal_length[kLiteralLengthSymbols] = {};
  uint32_t distance[kDistanceSymbols] = {};

  void Add(LzSymbol s) {
    ++literal_length[s.code];
    if (s.code >= 256) ++distance[DistanceSlot(s.distance)];
  }
  void Add(std::span<const LzSymbol> symbols) {
    for (LzSymbol s : symbols) Add(s);
  }
  void Add(const SymbolStats& other) {
    for (unsigned s = 0; s < kLiteralLengthSymbols; ++s)
      literal_length[s] += other.literal_length[s];
    for (unsigned j = 0; j < kDistanceSymbols; ++j) distance[j] += other.distance[j];
  }
  bool operator==(const SymbolStats&) const = default;
  bool Empty() const {
    for (uint32_t f : literal_length)
      if (f != 0) return false;
    return true;
  }
};

// Code lengths of a block's two codes (0 for unused symbols; all 0 for a code with one or
// no used symbol).
struct BlockCodes {
  uint8_t literal_length[kLiteralLengthSymbols];
  uint8_t distance[kDistanceSymbols];
};

// Whether a literal/length code is shaped for its table, with the table's own bits weighed
// (see ShapeForTable), or left as Huffman made it: the shaping took 4 % of the fast
// method's time (16 MB of binaries) to save 0.03 % of the bytes.
enum class TableShaping { kShaped, kHuffman };

void BuildBlockCodes(const SymbolStats& stats, BlockCodes* codes,
                     TableShaping shaping = TableShaping::kShaped);

// Bits that a block with these statistics takes: header, codes and extra bits.
uint64_t BlockBits(const SymbolStats& stats);

// Writes one block of 1 to kMaxBlockSymbols symbols.
void WriteBlock(BitWriter& out, std::span<const LzSymbol> symbols);
// The same for symbols whose statistics are known already.
void WriteBlock(BitWriter& out, std::span<const LzSymbol> symbols, const SymbolStats& stats,
                TableShaping shaping);

}  // namespace kez

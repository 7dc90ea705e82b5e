// Packing a long input piece by piece, so that memory stays that of one piece whatever the
// input's length, and pieces can be packed at the same time. The stream of methods 1 to 3
// is a sequence of blocks that each bring their own codes and symbol count, and that of
// method 4 a plain sequence of codes; neither has an end marker (the decoder stops at the
// original size) and no block is tied to the bits before it. So pieces encoded on their
// own and joined bit to bit decode as one stream to the pieces' concatenation. Each piece
// is encoded with the input before it as history (the last dictionary's worth, which the
// decoder holds when it reaches the piece), so its matches may reach back across the joint
// as in one long encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/decoder_io.h"

namespace kez {

// One piece of input encoded on its own: its bytes, of which the first bit_length bits are
// the stream (the rest of the last byte is zero padding).
struct EncodedPiece {
  std::vector<uint8_t> bytes;
  uint64_t bit_length = 0;
};

// The input before a piece that its matches may reach: the most any method looks back,
// methods 1 to 3 the whole dictionary (method 4 less).
inline constexpr size_t kPieceHistory = kDictionarySize;

// Encodes data with method 1 to 4 (any other number packs as method 1); history holds the
// input right before it (only its last kPieceHistory bytes are used).
EncodedPiece EncodePiece(std::span<const uint8_t> data, int method,
                         std::span<const uint8_t> history = {});

// Joins encoded pieces into one stream, bit to bit, and hands out the whole bytes made so
// far while the bits of a last partial byte wait for the next piece.
class PieceJoiner {
 public:
  void Append(const EncodedPiece& piece);
  // The same for a piece no longer needed: when no bytes wait to be taken, its bytes become
  // the ready ones in place, where a copy would cost fresh pages for each piece.
  void Append(EncodedPiece&& piece);
  // Bits appended since the start.
  uint64_t BitLength() const { return bits_; }
  // Bytes the stream has once its last byte is padded.
  uint64_t PaddedSize() const { return (bits_ + 7) / 8; }
  // The whole bytes not taken yet, now the caller's.
  std::vector<uint8_t> TakeBytes();
  // Pads the waiting bits with zeros to a whole byte, which becomes ready to take. The
  // stream then ends; nothing is appended after.
  void Finish();

 private:
  void Put(uint8_t value, unsigned n);  // the low n bits of value (n from 1 to 8)
  void MoveDown(uint8_t* bytes, size_t n);  // n whole bytes just taken, behind the waiting bits

  std::vector<uint8_t> ready_;
  uint64_t bits_ = 0;
  unsigned waiting_ = 0;  // bits of a partial byte, the low ones of held_ (below 8)
  uint32_t held_ = 0;
};

}  // namespace kez

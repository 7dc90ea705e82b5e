#include "codec/chunked_encoder.h"

#include <bit>
#include <cstring>
#include <utility>

#include "codec/huffman_encoder.h"
#include "codec/method4_encoder.h"

namespace kez {

EncodedPiece EncodePiece(std::span<const uint8_t> data, int method,
                         std::span<const uint8_t> history) {
  if (history.size() > kPieceHistory) history = history.last(kPieceHistory);
  EncodedPiece piece;
  if (method == 4) {
    // Method 4 reads the piece in place: the copy of it joined to the history would cost
    // it more than a tenth of its time in fresh pages.
    piece.bytes = Method4Encode(history, data, &piece.bit_length);
    return piece;
  }
  piece.bytes = HuffmanEncode(history, data, method, &piece.bit_length);
  return piece;
}

void PieceJoiner::Put(uint8_t value, unsigned n) {
  held_ = held_ << n | value;
  waiting_ += n;
  if (waiting_ >= 8) {
    waiting_ -= 8;
    ready_.push_back(uint8_t(held_ >> waiting_));
  }
  held_ &= (1u << waiting_) - 1;
}

// Every byte moves down by the bits waiting, which go in front of it: eight bytes at a time,
// in locals (stores to the bytes could alias the members).
void PieceJoiner::MoveDown(uint8_t* bytes, size_t n) {
  const unsigned w = waiting_;
  uint64_t held = held_;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t next;
    std::memcpy(&next, bytes + i, 8);
    if constexpr (std::endian::native == std::endian::little) next = __builtin_bswap64(next);
    uint64_t moved = held << (64 - w) | next >> w;
    held = next & ((uint64_t(1) << w) - 1);
    if constexpr (std::endian::native == std::endian::little) moved = __builtin_bswap64(moved);
    std::memcpy(bytes + i, &moved, 8);
  }
  for (; i < n; ++i) {
    const uint8_t next = bytes[i];
    bytes[i] = uint8_t(held << (8 - w) | next >> w);
    held = next & ((1u << w) - 1);
  }
  held_ = uint32_t(held);
}

void PieceJoiner::Append(const EncodedPiece& piece) {
  const size_t whole = size_t(piece.bit_length / 8);
  const unsigned tail = unsigned(piece.bit_length % 8);
  const size_t old = ready_.size();
  ready_.insert(ready_.end(), piece.bytes.begin(), piece.bytes.begin() + long(whole));
  if (waiting_ > 0) MoveDown(ready_.data() + old, whole);
  if (tail > 0) Put(uint8_t(piece.bytes[whole] >> (8 - tail)), tail);
  bits_ += piece.bit_length;
}

void PieceJoiner::Append(EncodedPiece&& piece) {
  if (!ready_.empty()) return Append(static_cast<const EncodedPiece&>(piece));
  const size_t whole = size_t(piece.bit_length / 8);
  const unsigned tail = unsigned(piece.bit_length % 8);
  ready_ = std::move(piece.bytes);
  const uint8_t last = tail > 0 ? uint8_t(ready_[whole] >> (8 - tail)) : 0;
  ready_.resize(whole);
  if (waiting_ > 0) MoveDown(ready_.data(), whole);
  if (tail > 0) Put(last, tail);
  bits_ += piece.bit_length;
}

std::vector<uint8_t> PieceJoiner::TakeBytes() {
  std::vector<uint8_t> out;
  out.swap(ready_);
  return out;
}

void PieceJoiner::Finish() {
  if (waiting_ > 0) ready_.push_back(uint8_t(held_ << (8 - waiting_)));
  waiting_ = 0;
  held_ = 0;
}

}  // namespace kez

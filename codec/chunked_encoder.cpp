#include "codec/chunked_encoder.h"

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
  std::vector<uint8_t> joined;
  std::span<const uint8_t> input = data;
  if (!history.empty()) {
    joined.reserve(history.size() + data.size());
    joined.insert(joined.end(), history.begin(), history.end());
    joined.insert(joined.end(), data.begin(), data.end());
    input = joined;
  }
  piece.bytes = HuffmanEncode(input, method, &piece.bit_length, history.size());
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

void PieceJoiner::Append(const EncodedPiece& piece) {
  const size_t whole = size_t(piece.bit_length / 8);
  const unsigned tail = unsigned(piece.bit_length % 8);
  if (waiting_ == 0) {
    ready_.insert(ready_.end(), piece.bytes.begin(), piece.bytes.begin() + long(whole));
  } else {
    for (size_t i = 0; i < whole; ++i) Put(piece.bytes[i], 8);
  }
  if (tail > 0) Put(uint8_t(piece.bytes[whole] >> (8 - tail)), tail);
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

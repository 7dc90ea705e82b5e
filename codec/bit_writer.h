// Bit output shared by the encoders of methods 1 to 4: one stream of bits packed into bytes
// from the most significant bit down, the order in which the decoders read them. The last
// byte is padded with zero bits, which the decoders would read past the end anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kez {

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out), start_(out.size()) {}
  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;

  // Appends the low n bits of value (n from 0 to 32), most significant first. Bits of value
  // above the low n must be zero.
  void Put(uint32_t value, unsigned n) {
    bits_ = bits_ << n | value;
    count_ += n;
    if (count_ >= 32) {
      count_ -= 32;
      uint32_t word = uint32_t(bits_ >> count_);
      uint8_t bytes[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8),
                          uint8_t(word)};
      out_.insert(out_.end(), bytes, bytes + 4);
    }
  }

  // n one bits (0 to 32).
  void PutOnes(unsigned n) { Put(n == 32 ? 0xFFFFFFFFu : (1u << n) - 1, n); }

  // Writes the bits still pending, padded with zeros to a whole byte.
  void Finish() {
    while (count_ >= 8) {
      count_ -= 8;
      out_.push_back(uint8_t(bits_ >> count_));
    }
    if (count_ > 0) out_.push_back(uint8_t(bits_ << (8 - count_)));
    count_ = 0;
  }

  // Bits written since construction, the pending ones included.
  uint64_t BitCount() const { return uint64_t(out_.size() - start_) * 8 + count_; }

 private:
  std::vector<uint8_t>& out_;
  size_t start_;
  uint64_t bits_ = 0;   // the pending bits are the low count_ ones
  unsigned count_ = 0;  // below 32 between calls
};

}  // namespace kez

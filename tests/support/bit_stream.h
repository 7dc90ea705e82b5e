// Writes bit streams by hand, most significant bit of each byte first, for decoder fixtures.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kez::testing {

class BitWriter {
 public:
  // The low n bits of value (n from 0 to 32), highest first.
  BitWriter& Put(uint32_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) PutBit((value >> i) & 1);
    return *this;
  }
  // Bits written as text, such as "10 110": every '0' and '1' is a bit, anything else is
  // ignored.
  BitWriter& Bits(std::string_view text) {
    for (char ch : text)
      if (ch == '0' || ch == '1') PutBit(ch == '1');
    return *this;
  }
  BitWriter& Ones(unsigned n) {
    for (unsigned i = 0; i < n; ++i) PutBit(1);
    return *this;
  }
  size_t bit_count() const { return bit_count_; }
  // The stream so far; a last partial byte is padded with 0 bits.
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void PutBit(bool bit) {
    if (bit_count_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= uint8_t(0x80 >> (bit_count_ % 8));
    ++bit_count_;
  }

  std::vector<uint8_t> bytes_;
  size_t bit_count_ = 0;
};

}  // namespace kez::testing

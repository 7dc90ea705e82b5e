// Methods 1 to 3 decoded the slow, obvious way, as an oracle for the real decoder: a 16-bit
// bit buffer fed from a byte register, codes found length by length in their canonical
// order, matches copied one byte at a time. It refuses the same tables the real decoder
// refuses and takes distances beyond the dictionary modulo its size, so that both must agree
// on every stream, hostile ones included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/decoder_io.h"

namespace kez::testing {

class ReferenceHuffmanDecoder {
 public:
  ReferenceHuffmanDecoder(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Returns 0 or kDecodeBadTable; flushed gets every byte handed out, in order, and
  // flush_count the number of flushes.
  int Decode(uint32_t original_size, std::string* flushed, size_t* flush_count) {
    std::vector<uint8_t> dictionary(kDictionarySize, 0);
    MoveIn(16);
    uint64_t produced = 0;
    uint32_t r = 0;
    uint32_t block_left = 0;
    auto put = [&](uint8_t byte) {
      dictionary[r++] = byte;
      if (r == kDictionarySize) {
        flushed->append(dictionary.begin(), dictionary.end());
        ++*flush_count;
        r = 0;
      }
    };
    while (produced < original_size) {
      if (block_left == 0) {
        block_left = GetBits(16);
        if (block_left == 0) block_left = 65536;
        if (!ReadSmallCode(&code_length_, 19, true) || !ReadLiteralLengthCode() ||
            !ReadSmallCode(&distance_, 17, false))
          return kDecodeBadTable;
      }
      --block_left;
      uint32_t c = DecodeSymbol(literal_length_);
      if (c < 256) {
        put(uint8_t(c));
        ++produced;
        continue;
      }
      uint32_t length = c - 253;
      produced += length;
      uint32_t j = DecodeSymbol(distance_);
      uint32_t d = j == 0 ? 0 : (1u << (j - 1)) + GetBits(j - 1);
      d %= kDictionarySize;
      uint32_t src = (r + kDictionarySize - d - 1) % kDictionarySize;
      for (uint32_t i = 0; i < length; ++i) {
        put(dictionary[src]);
        src = (src + 1) % kDictionarySize;
      }
    }
    flushed->append(dictionary.begin(), dictionary.begin() + r);
    ++*flush_count;
    return 0;
  }

 private:
  struct Code {
    int single = -1;  // the value of a code that takes no bits
    std::vector<uint8_t> lengths;
    // Filled by Prepare(): symbols by code, and per length the count and first code.
    std::vector<uint16_t> sorted;
    uint32_t count[17] = {};
    uint32_t first[17] = {};
  };

  // Canonical order: by length, then by symbol; the first code of each length follows the
  // last code of the length before it, shifted left by one.
  static void Prepare(Code* code) {
    code->sorted.clear();
    uint32_t next = 0;
    for (int len = 1; len <= 16; ++len) {
      code->first[len] = next;
      code->count[len] = 0;
      for (size_t s = 0; s < code->lengths.size(); ++s)
        if (code->lengths[s] == len) {
          code->sorted.push_back(uint16_t(s));
          ++code->count[len];
        }
      next = (next + code->count[len]) << 1;
    }
  }

  // Shifts n bits (0 to 16) out of the bit buffer and as many stream bits in.
  void MoveIn(int n) {
    bit_buffer_ = uint16_t(bit_buffer_ << n);
    while (n > bit_count_) {
      n -= bit_count_;
      bit_buffer_ = uint16_t(bit_buffer_ | byte_ << n);
      byte_ = next_ < size_ ? data_[next_++] : 0;
      bit_count_ = 8;
    }
    bit_count_ -= n;
    bit_buffer_ = uint16_t(bit_buffer_ | byte_ >> bit_count_);
  }
  uint32_t GetBits(int n) {
    uint32_t value = n == 0 ? 0 : bit_buffer_ >> (16 - n);
    MoveIn(n);
    return value;
  }

  uint32_t DecodeSymbol(const Code& code) {
    if (code.single >= 0) return uint32_t(code.single);
    uint32_t index = 0;
    for (int len = 1; len <= 16; ++len) {
      uint32_t bits = bit_buffer_ >> (16 - len);
      if (bits - code.first[len] < code.count[len]) {
        MoveIn(len);
        return code.sorted[index + bits - code.first[len]];
      }
      index += code.count[len];
    }
    return 0;  // a code without lengths: symbol 0, no bits
  }

  // Lengths that fill the code space exactly, or none at all.
  static bool Complete(const std::vector<uint8_t>& lengths) {
    uint32_t space = 0;
    for (uint8_t len : lengths)
      if (len > 0) space += 1u << (16 - len);
    return space == 0 || space == 1u << 16;
  }

  bool ReadSmallCode(Code* code, int symbols, bool zero_run) {
    int n = int(GetBits(5));
    code->lengths.assign(size_t(symbols), 0);
    code->single = -1;
    if (n == 0) {
      code->single = int(GetBits(5));
      return code->single < symbols;
    }
    if (n > symbols) return false;
    int i = 0;
    while (i < n) {
      int c = bit_buffer_ >> 13;
      if (c == 7) {
        for (uint32_t mask = 1u << 12; mask & bit_buffer_; mask >>= 1) ++c;
      }
      if (c > 16) return false;
      MoveIn(c < 7 ? 3 : c - 3);
      code->lengths[size_t(i++)] = uint8_t(c);
      if (zero_run && i == 3) {
        for (int k = int(GetBits(2)); k > 0; --k) code->lengths[size_t(i++)] = 0;
      }
    }
    Prepare(code);
    return Complete(code->lengths);
  }

  bool ReadLiteralLengthCode() {
    int n = int(GetBits(9));
    literal_length_.lengths.assign(510, 0);
    literal_length_.single = -1;
    if (n == 0) {
      literal_length_.single = int(GetBits(9));
      return literal_length_.single < 510;
    }
    if (n > 510) return false;
    int i = 0;
    while (i < n) {
      uint32_t c = DecodeSymbol(code_length_);
      if (c >= 3) {
        literal_length_.lengths[size_t(i++)] = uint8_t(c - 2);
        continue;
      }
      int zeros = c == 0 ? 1 : c == 1 ? int(GetBits(4)) + 3 : int(GetBits(9)) + 20;
      if (i + zeros > 510) return false;
      i += zeros;
    }
    Prepare(&literal_length_);
    return Complete(literal_length_.lengths);
  }

  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
  uint16_t bit_buffer_ = 0;
  uint8_t byte_ = 0;
  int bit_count_ = 0;
  Code code_length_, literal_length_, distance_;
};

}  // namespace kez::testing

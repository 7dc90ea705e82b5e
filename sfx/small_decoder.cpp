#include "sfx/small_decoder.h"

namespace sfx {
namespace {

constexpr unsigned kMaxLength = 16;
constexpr unsigned kLiteralLengthSymbols = 510;
// Codes up to this long are decoded by one look into a table of the next bits; longer ones
// (rare) walk on from there one bit at a time. The tables live on the stack, not in the
// file, and cost a few hundred bytes of code for several times the speed.
constexpr unsigned kLookupBits = 9;

// A canonical code: how many codes of each length, the symbols in code order, and the
// lookup of the short codes: symbol << 5 | length, 0 where a longer code begins.
struct Code {
  uint16_t count[kMaxLength + 1];
  uint16_t symbols[kLiteralLengthSymbols];
  uint16_t lookup[1u << kLookupBits];
  int single;  // the one value of a code without bits, or -1
};

class Decoder {
 public:
  Decoder(kez::DecoderIo& io, uint8_t* dictionary) : io_(io), dictionary_(dictionary) {}

  int Run(uint32_t original_size) {
    uint64_t produced = 0;
    uint32_t block_left = 0;
    while (produced < original_size) {
      if (block_left == 0) {
        block_left = Read(16);
        if (block_left == 0) block_left = 1u << 16;
        if (!ReadSmallCode(length_code_, 19, true) || !ReadLiteralLengthCode() ||
            !ReadSmallCode(distance_code_, 17, false))
          return kez::kDecodeBadTable;
      }
      --block_left;
      uint32_t c = Decode(literal_code_);
      if (c < 256) {
        ++produced;
        if (int r = Put(uint8_t(c))) return r;
        continue;
      }
      uint32_t length = c - 253;
      produced += length;
      uint32_t j = Decode(distance_code_);
      uint32_t distance = j == 0 ? 0 : (1u << (j - 1)) + Read(j - 1);
      distance %= kez::kDictionarySize;  // only broken data reaches that far
      uint32_t from = pos_ + kez::kDictionarySize - distance - 1;
      // In runs that end at the dictionary's end or the source's wrap, byte by byte
      // forwards, so that a match overlapping its own output repeats it.
      while (length > 0) {
        if (from >= kez::kDictionarySize) from -= kez::kDictionarySize;
        uint32_t n = kez::kDictionarySize - (pos_ > from ? pos_ : from);
        if (n > length) n = length;
        for (uint32_t k = 0; k < n; ++k) dictionary_[pos_ + k] = dictionary_[from + k];
        pos_ += n;
        from += n;
        length -= n;
        if (pos_ == kez::kDictionarySize) {
          pos_ = 0;
          if (int r = io_.Flush(dictionary_, kez::kDictionarySize)) return r;
        }
      }
    }
    return io_.Flush(dictionary_, pos_);
  }

 private:
  // The next bits stand at the top of bits_, have_ of them.
  void Need(unsigned n) {
    while (have_ < n) {
      if (next_ == end_) {
        end_ = uint32_t(io_.Refill(input_, sizeof input_));
        next_ = 0;
      }
      // Past the end of the data the stream reads as zero bits.
      uint32_t byte = next_ < end_ ? input_[next_++] : 0;
      bits_ |= byte << (24 - have_);
      have_ += 8;
    }
  }

  uint32_t Peek(unsigned n) { return bits_ >> (32 - n); }

  void Drop(unsigned n) {
    bits_ <<= n;
    have_ -= n;
  }

  uint32_t Bit() { return Read(1); }

  uint32_t Read(unsigned n) {
    if (n == 0) return 0;
    Need(n);
    uint32_t v = Peek(n);
    Drop(n);
    return v;
  }

  int Put(uint8_t b) {
    dictionary_[pos_++] = b;
    if (pos_ < kez::kDictionarySize) return 0;
    pos_ = 0;
    return io_.Flush(dictionary_, kez::kDictionarySize);
  }

  static bool Build(Code& code, const uint8_t* lengths, unsigned symbols) {
    for (uint16_t& c : code.count) c = 0;
    for (unsigned s = 0; s < symbols; ++s) ++code.count[lengths[s]];
    uint32_t space = 0;
    uint16_t offset[kMaxLength + 2];
    offset[1] = 0;
    for (unsigned len = 1; len <= kMaxLength; ++len) {
      space += uint32_t(code.count[len]) << (kMaxLength - len);
      offset[len + 1] = uint16_t(offset[len] + code.count[len]);
    }
    code.single = -1;
    if (space == 0) {
      code.single = 0;  // no lengths at all: symbol 0, no bits
      return true;
    }
    if (space != 1u << kMaxLength) return false;
    for (uint16_t& e : code.lookup) e = 0;
    uint32_t next_code[kMaxLength + 1];
    uint32_t canonical = 0;
    for (unsigned len = 1; len <= kMaxLength; ++len) {
      next_code[len] = canonical;
      canonical = (canonical + code.count[len]) << 1;
    }
    for (unsigned s = 0; s < symbols; ++s) {
      unsigned len = lengths[s];
      if (!len) continue;
      code.symbols[offset[len]++] = uint16_t(s);
      uint32_t value = next_code[len]++;
      if (len > kLookupBits) continue;
      unsigned shift = kLookupBits - len;
      for (uint32_t k = 0; k < 1u << shift; ++k)
        code.lookup[(value << shift) + k] = uint16_t(s << 5 | len);
    }
    return true;
  }

  uint32_t Decode(const Code& code) {
    if (code.single >= 0) return uint32_t(code.single);
    Need(kLookupBits);
    if (uint32_t entry = code.lookup[Peek(kLookupBits)]) {
      Drop(entry & 31);
      return entry >> 5;
    }
    uint32_t value = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= kMaxLength; ++len) {
      value |= Bit();
      uint32_t count = code.count[len];
      if (value - first < count) return code.symbols[index + value - first];
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    return 0;  // a complete code never gets here
  }

  // A length of the code-length or distance code: three bits, and after 7 one more for
  // every 1 bit up to a 0 bit.
  bool ReadSmallLength(uint8_t* length) {
    uint32_t c = Read(3);
    if (c == 7) {
      while (Bit()) {
        if (++c > kMaxLength) return false;
      }
    }
    *length = uint8_t(c);
    return true;
  }

  bool ReadSmallCode(Code& code, unsigned symbols, bool zero_run) {
    uint32_t n = Read(5);
    if (n == 0) {
      uint32_t value = Read(5);
      code.single = int(value);
      return value < symbols;
    }
    if (n > symbols) return false;
    uint8_t lengths[19] = {};
    unsigned i = 0;
    while (i < n) {
      if (!ReadSmallLength(&lengths[i++])) return false;
      // After the third length, two bits tell how many further lengths, 0 to 3, stay zero.
      if (zero_run && i == 3) i += Read(2);
    }
    return Build(code, lengths, symbols);
  }

  bool ReadLiteralLengthCode() {
    uint32_t n = Read(9);
    if (n == 0) {
      uint32_t value = Read(9);
      literal_code_.single = int(value);
      return value < kLiteralLengthSymbols;
    }
    if (n > kLiteralLengthSymbols) return false;
    uint8_t lengths[kLiteralLengthSymbols] = {};
    unsigned i = 0;
    while (i < n) {
      uint32_t c = Decode(length_code_);
      if (c >= 3) {
        lengths[i++] = uint8_t(c - 2);
        continue;
      }
      // The low symbols are runs of unused literals: 0 is a single one, 1 is 3 to 18, and 2 is 20
      // or more. A run past the end of the table is refused.
      uint32_t zeros = c == 0 ? 1 : c == 1 ? Read(4) + 3 : Read(9) + 20;
      if (zeros > kLiteralLengthSymbols - i) return false;
      i += zeros;
    }
    return Build(literal_code_, lengths, kLiteralLengthSymbols);
  }

  kez::DecoderIo& io_;
  uint8_t* dictionary_;
  uint32_t pos_ = 0;
  uint8_t input_[kez::kInputBufferSize];
  uint32_t next_ = 0, end_ = 0;
  uint32_t bits_ = 0;
  unsigned have_ = 0;
  Code length_code_, literal_code_, distance_code_;
};

}  // namespace

int SmallHuffmanDecode(kez::DecoderIo& io, uint32_t original_size, uint8_t* dictionary) {
  Decoder decoder(io, dictionary);
  return decoder.Run(original_size);
}

}  // namespace sfx

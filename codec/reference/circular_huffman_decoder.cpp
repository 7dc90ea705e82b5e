// The first decoder of methods 1 to 3, which works in the circular 26,624-byte dictionary
// itself. The fast decoder (codec/huffman_decoder.cpp) must give the same bytes and results
// for every stream; the tests and fuzzers hold the two side by side.
//
// Every block starts with its symbol count and three canonical Huffman codes: the code-length
// code (19 symbols), which codes the lengths of the literal/length code (510 symbols: bytes
// 0 to 255, match lengths 3 to 256), and the distance code (17 symbols, symbol j standing for
// 2^(j-1) plus j-1 further bits). Codes are decoded with one direct lookup; the rare codes
// longer than the lookup width are decoded by their canonical ranges, which gives the same
// symbols for the same bits.
//
// Stored tables that cannot come from a valid stream end decoding with kDecodeBadTable:
// a count above the alphabet size, a single value outside the alphabet, a length above 16,
// a zero run beyond the 510 literal/length lengths, or lengths that do not fill the code
// space exactly. A code whose lengths are all zero passes; should the stream decode a symbol
// from it anyway, it reads as symbol 0 and takes no bits. A distance beyond the dictionary
// cannot occur in valid data either; it is taken modulo the dictionary size, so such data
// decodes to wrong bytes that the caller's CRC-32 check reports.
#include "codec/reference/circular_huffman_decoder.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/reference/bit_input.h"
#include "codec/reference/dictionary_writer.h"

namespace kez {
namespace {

constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kCodeLengthSymbols = 19;
constexpr unsigned kLiteralLengthSymbols = 510;
constexpr unsigned kDistanceSymbols = 17;
// The code-length code is followed by a 2-bit zero run after this many lengths.
constexpr unsigned kZeroRunAfter = 3;
// Longest bit sequence one symbol can take: a 16-bit literal/length code, a 16-bit distance
// code and its 15 further bits.
constexpr unsigned kMaxSymbolBits = 47;

// A canonical Huffman code over kSymbols symbols, decoded through a table of 2^kBits entries
// indexed by the next kBits stream bits.
template <unsigned kBits, unsigned kSymbols>
class CanonicalCode {
 public:
  // Single value: every symbol is value and takes no bits.
  void SetSingle(uint16_t value) {
    for (uint16_t& e : lookup_) e = Entry(value, 0);
  }

  // Builds the code from one length per symbol (0 = unused, at most kMaxCodeLength).
  // Returns false when the lengths do not fill the code space exactly.
  bool Build(const uint8_t* lengths) {
    uint32_t count[kMaxCodeLength + 2] = {};
    for (unsigned s = 0; s < kSymbols; ++s) ++count[lengths[s]];
    count[0] = 0;
    // start[i]: the first code of length i, left-aligned to 16 bits; the space is full when
    // the codes of all lengths together reach 2^16.
    uint32_t start[kMaxCodeLength + 2];
    uint32_t index[kMaxCodeLength + 2];
    start[1] = 0;
    index[1] = 0;
    for (unsigned i = 1; i <= kMaxCodeLength; ++i) {
      start[i + 1] = start[i] + (count[i] << (kMaxCodeLength - i));
      index[i + 1] = index[i] + count[i];
    }
    if (start[kMaxCodeLength + 1] == 0) {
      SetSingle(0);
      return true;
    }
    if (start[kMaxCodeLength + 1] != 1u << kMaxCodeLength) return false;

    for (unsigned i = kBits + 1; i <= kMaxCodeLength; ++i) {
      long_start_[i] = start[i];
      long_limit_[i] = start[i + 1];
      long_index_[i] = uint16_t(index[i]);
    }
    const uint32_t first_long = start[kBits + 1];
    uint32_t next_index[kMaxCodeLength + 2];
    std::memcpy(next_index, index, sizeof index);
    for (unsigned s = 0; s < kSymbols; ++s) {
      unsigned len = lengths[s];
      if (len == 0) continue;
      sorted_[next_index[len]++] = uint16_t(s);
      if (len <= kBits) {
        uint32_t first = start[len] >> (kMaxCodeLength - kBits);
        uint32_t n = 1u << (kBits - len);
        for (uint32_t k = 0; k < n; ++k) lookup_[first + k] = Entry(s, len);
      }
      start[len] += 1u << (kMaxCodeLength - len);
    }
    // Entries past the short codes lead to the longer ones.
    for (uint32_t k = first_long >> (kMaxCodeLength - kBits); k < (1u << kBits); ++k)
      lookup_[k] = kLongEntry;
    return true;
  }

  // Decodes one symbol; kMaxCodeLength bits must be ensured.
  uint32_t Decode(BitInput& in) const {
    uint32_t e = lookup_[in.Peek(kBits)];
    if (e == kLongEntry) return DecodeLong(in);
    in.Skip(e & kLengthMask);
    return e >> kLengthBits;
  }

 private:
  static constexpr unsigned kLengthBits = 5;
  static constexpr uint16_t kLengthMask = (1u << kLengthBits) - 1;
  static constexpr uint16_t kLongEntry = 0xFFFF;
  static_assert(kSymbols << kLengthBits < kLongEntry);

  static uint16_t Entry(unsigned symbol, unsigned length) {
    return uint16_t(symbol << kLengthBits | length);
  }

  uint32_t DecodeLong(BitInput& in) const {
    uint32_t code = in.Peek(kMaxCodeLength);
    unsigned len = kBits + 1;
    while (len < kMaxCodeLength && code >= long_limit_[len]) ++len;
    in.Skip(len);
    return sorted_[long_index_[len] + ((code - long_start_[len]) >> (kMaxCodeLength - len))];
  }

  uint16_t lookup_[1u << kBits] = {};
  // Codes longer than kBits, by length: first code (left-aligned), end of the range, and
  // where their symbols begin in sorted_.
  uint32_t long_start_[kMaxCodeLength + 1] = {};
  uint32_t long_limit_[kMaxCodeLength + 1] = {};
  uint16_t long_index_[kMaxCodeLength + 1] = {};
  uint16_t sorted_[kSymbols] = {};  // symbols ordered by code
};

// The state of one decoding run.
class HuffmanDecoder {
 public:
  HuffmanDecoder(DecoderIo& io, uint8_t* dictionary)
      : source_(io), in_(source_), out_(io, dictionary) {}

  int Run(uint32_t original_size) {
    while (produced_ < original_size) {
      if (block_left_ == 0 && !ReadBlockStart()) return kDecodeBadTable;
      if (int rc = DecodeSymbols(original_size)) return rc;
    }
    return out_.Finish();
  }

 private:
  // Decodes symbols until the block or the original size is used up. The bit input and the
  // write position are copied into locals for the loop, so that they stay in registers.
  int DecodeSymbols(uint32_t original_size) {
    BitInput in = in_;
    DictionaryWriter out = out_;
    uint64_t produced = produced_;
    uint32_t left = block_left_;
    int rc = 0;
    while (left > 0 && produced < original_size) {
      --left;
      in.Ensure(kMaxSymbolBits);
      uint32_t c = literal_length_.Decode(in);
      if (c < 256) {
        ++produced;
        if ((rc = out.Literal(uint8_t(c))) != 0) break;
        continue;
      }
      uint32_t length = c - 253;
      produced += length;
      uint32_t distance = DecodeDistance(in);
      if (distance >= kDictionarySize) distance %= kDictionarySize;  // only in broken data
      if ((rc = out.Match(length, distance)) != 0) break;
    }
    in_ = in;
    out_ = out;
    produced_ = produced;
    block_left_ = left;
    return rc;
  }

  uint32_t DecodeDistance(BitInput& in) const {
    uint32_t j = distance_.Decode(in);
    if (j == 0) return 0;
    uint32_t extra = j - 1;
    uint32_t value = extra == 0 ? 0 : in.Peek(extra);
    in.Skip(extra);
    return (1u << extra) + value;
  }

  bool ReadBlockStart() {
    block_left_ = in_.Read(16);
    if (block_left_ == 0) block_left_ = 1u << 16;
    return ReadSmallCode(code_length_, kCodeLengthSymbols, true) && ReadLiteralLengthCode() &&
           ReadSmallCode(distance_, kDistanceSymbols, false);
  }

  // One length of the code-length or distance code: three bits, and when they are 7, one
  // more for every 1 bit after them up to a 0 bit.
  bool ReadSmallLength(uint8_t* length) {
    in_.Ensure(kMaxCodeLength);
    uint32_t c = in_.Peek(3);
    if (c < 7) {
      in_.Skip(3);
    } else {
      // Only the bits up to a length of 17 are looked at: anything longer is refused.
      unsigned ones = unsigned(std::countl_one(in_.Top() << 3));
      if (7 + ones > kMaxCodeLength) return false;
      c += ones;
      in_.Skip(3 + ones + 1);
    }
    *length = uint8_t(c);
    return true;
  }

  template <typename Code>
  bool ReadSmallCode(Code& code, unsigned symbols, bool zero_run) {
    uint32_t n = in_.Read(5);
    if (n == 0) {
      uint32_t value = in_.Read(5);
      if (value >= symbols) return false;
      code.SetSingle(uint16_t(value));
      return true;
    }
    if (n > symbols) return false;
    uint8_t lengths[kCodeLengthSymbols] = {};
    unsigned i = 0;
    while (i < n) {
      if (!ReadSmallLength(&lengths[i++])) return false;
      if (zero_run && i == kZeroRunAfter) i += in_.Read(2);  // those lengths stay 0
    }
    return code.Build(lengths);
  }

  bool ReadLiteralLengthCode() {
    uint32_t n = in_.Read(9);
    if (n == 0) {
      uint32_t value = in_.Read(9);
      if (value >= kLiteralLengthSymbols) return false;
      literal_length_.SetSingle(uint16_t(value));
      return true;
    }
    if (n > kLiteralLengthSymbols) return false;
    uint8_t lengths[kLiteralLengthSymbols] = {};
    unsigned i = 0;
    while (i < n) {
      in_.Ensure(kMaxCodeLength + 9);
      uint32_t c = code_length_.Decode(in_);
      if (c >= 3) {
        lengths[i++] = uint8_t(c - 2);
        continue;
      }
      uint32_t zeros = c == 0 ? 1 : c == 1 ? in_.Read(4) + 3 : in_.Read(9) + 20;
      if (zeros > kLiteralLengthSymbols - i) return false;
      i += zeros;  // those lengths stay 0
    }
    return literal_length_.Build(lengths);
  }

  ByteSource source_;
  BitInput in_;
  DictionaryWriter out_;
  // 64 bits: a last match may run up to 255 bytes past 2^32 - 1.
  uint64_t produced_ = 0;
  uint32_t block_left_ = 0;  // literal/length symbols left in the block
  CanonicalCode<12, kLiteralLengthSymbols> literal_length_;
  CanonicalCode<8, kCodeLengthSymbols> code_length_;
  CanonicalCode<10, kDistanceSymbols> distance_;
};

}  // namespace

int CircularHuffmanDecode(DecoderIo& io, uint32_t original_size, uint8_t* dictionary) {
  // Every member starts from the same dictionary, all zero, whatever the memory held
  // before: a first match that reaches back before the start then reads zeros.
  std::memset(dictionary, 0, kDictionarySize);
  HuffmanDecoder decoder(io, dictionary);
  return decoder.Run(original_size);
}

}  // namespace kez

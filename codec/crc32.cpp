#include "codec/crc32.h"

#include <cstring>

#include "codec/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kez {
namespace {

// Eight tables: t[0] is the byte step; t[k][b] is the step of byte b followed by k zero
// bytes, so that eight bytes go through in one step. The compiler makes them, so no update
// ever has to ask whether they exist yet.
struct Tables {
  uint32_t t[8][256];
};

constexpr Tables MakeTables() {
  Tables tb{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t r = b;
    for (int i = 0; i < 8; ++i) r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
    tb.t[0][b] = r;
  }
  for (uint32_t b = 0; b < 256; ++b)
    for (int k = 1; k < 8; ++k) tb.t[k][b] = (tb.t[k - 1][b] >> 8) ^ tb.t[0][tb.t[k - 1][b] & 0xFF];
  return tb;
}

constexpr Tables kTables = MakeTables();

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);  // the host is little-endian, as the archive is
  return v;
}

// Eight bytes, given as one little-endian value, through the register.
uint32_t EightBytes(uint32_t reg, uint64_t bytes) {
  const auto& t = kTables.t;
  const uint32_t lo = uint32_t(bytes) ^ reg;
  const uint32_t hi = uint32_t(bytes >> 32);
  return t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
         t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
}

uint32_t TableUpdate(uint32_t reg, const uint8_t* p, size_t n) {
  const auto& t = kTables.t;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    reg = EightBytes(reg, bytes);
  }
  if (n >= 4) {
    const uint32_t v = Load32(p) ^ reg;
    reg = t[3][v & 0xFF] ^ t[2][(v >> 8) & 0xFF] ^ t[1][(v >> 16) & 0xFF] ^ t[0][v >> 24];
    p += 4;
    n -= 4;
  }
  while (n--) reg = t[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
  return reg;
}

#if defined(__x86_64__)

// Processors with a carry-less multiply fold 16 bytes at a time. Every header the reader
// checks goes through here, so short inputs matter as much as long ones.
//
// A 16-byte block loaded little-endian is a polynomial whose bit k is the coefficient of
// x^(127 - k): the first message bit is the highest power, as in the reflected register. A
// 64-bit lane multiplied carry-lessly by Multiplier(k) gives, in the same layout, the lane's
// polynomial times x^k, reduced modulo the generator to fewer than 64 + 32 bits.

// x^k modulo the generator x^32 + x^26 + ... + 1 (0xEDB88320 bit-reversed), bit d the
// coefficient of x^d.
constexpr uint64_t PowerOfX(int k) {
  uint64_t r = 1;
  for (int i = 0; i < k; ++i) {
    r <<= 1;
    if (r >> 32) r ^= 0x104C11DB7u;
  }
  return r;
}

constexpr uint64_t Reverse64(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 64; ++i) r |= ((v >> i) & 1) << (63 - i);
  return r;
}

// The product of two lanes in this layout comes out one power of x short, so the constant
// carries x^(k - 1).
constexpr uint64_t Multiplier(int k) { return Reverse64(PowerOfX(k - 1)); }

// The quotient of x^64 by the generator, bit d the coefficient of x^d (33 bits).
constexpr uint64_t QuotientOfX64() {
  uint64_t q = 0;
  uint64_t r[2] = {0, 1};  // x^64: bit 64 of a 65-bit value
  for (int d = 64; d >= 32; --d) {
    const bool set = d == 64 ? r[1] & 1 : (r[0] >> d) & 1;
    if (!set) continue;
    q |= uint64_t(1) << (d - 32);
    // Subtract the generator times x^(d - 32).
    const int shift = d - 32;
    const uint64_t g = 0x104C11DB7u;
    r[0] ^= g << shift;
    if (shift > 31) r[1] ^= g >> (64 - shift);
  }
  return q;
}

// A polynomial of up to 33 terms, bit d the coefficient of x^d, as a multiplier of a 32-bit
// lane whose bit i is the coefficient of x^(31 - i): the product's bit k then holds x^(63 - k).
constexpr uint64_t Multiplier33(uint64_t poly) { return Reverse64(poly) >> 31; }

constexpr uint64_t kTimesX64 = Multiplier(64);
constexpr uint64_t kTimesX96 = Multiplier(96);
constexpr uint64_t kTimesX128 = Multiplier(128);
constexpr uint64_t kTimesX192 = Multiplier(192);
constexpr uint64_t kTimesX256 = Multiplier(256);
constexpr uint64_t kTimesX320 = Multiplier(320);
constexpr uint64_t kTimesX384 = Multiplier(384);
constexpr uint64_t kTimesX448 = Multiplier(448);
constexpr uint64_t kTimesX512 = Multiplier(512);
constexpr uint64_t kTimesX576 = Multiplier(576);
constexpr uint64_t kTimesX2048 = Multiplier(2048);
constexpr uint64_t kTimesX2112 = Multiplier(2112);
constexpr uint64_t kBarrettQuotient = Multiplier33(QuotientOfX64());
constexpr uint64_t kBarrettGenerator = Multiplier33(0x104C11DB7u);

// Index patterns for moving the bytes of a block up or down by 1 to 15 places (0x80: zero).
constexpr uint8_t kShifts[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

__attribute__((target("pclmul,sse4.1"))) __m128i Load128(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// A block moved 128 bits further on: its first lane times x^192, its second times x^128.
__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i x) {
  const __m128i k = _mm_set_epi64x(int64_t(kTimesX128), int64_t(kTimesX192));
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// A block moved 512 bits further on, past three others: its first lane times x^576, its
// second times x^512.
__attribute__((target("pclmul,sse4.1"))) __m128i FoldFour(__m128i x) {
  const __m128i k = _mm_set_epi64x(int64_t(kTimesX512), int64_t(kTimesX576));
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// One 64-bit value as a block's first lane.
__attribute__((target("pclmul,sse4.1"))) __m128i Lane(uint64_t v) {
  return _mm_cvtsi64_si128(int64_t(v));
}

// The CRC of a block: the remainder of x^32 times its polynomial, as a register.
__attribute__((target("pclmul,sse4.1"))) uint32_t Remainder(__m128i x) {
  const __m128i zero = _mm_setzero_si128();
  // x^32 X = first lane x^96 + second lane x^32: the first lane becomes its remainder
  // times x^96 (at most 96 bits), the second moves 32 places down. Bits 32 to 127 hold y.
  const __m128i y = _mm_xor_si128(_mm_clmulepi64_si128(x, Lane(kTimesX96), 0x00),
                                  _mm_srli_si128(_mm_unpackhi_epi64(zero, x), 4));
  // Its first 32 bits (x^95 down to x^64) become their remainder times x^64: z, at most 64
  // bits, in the second lane.
  const __m128i z = _mm_xor_si128(_mm_clmulepi64_si128(y, Lane(kTimesX64), 0x00),
                                  _mm_unpackhi_epi64(zero, y));
  // Barrett: the quotient of z by the generator, from z's high half and the quotient of
  // x^64; z minus quotient times generator leaves the remainder in z's low half.
  const __m128i low32 = Lane(0xFFFFFFFF);
  const __m128i z_low = _mm_srli_si128(z, 8);
  const __m128i quotient =
      _mm_clmulepi64_si128(_mm_and_si128(z_low, low32), Lane(kBarrettQuotient), 0x00);
  const __m128i product =
      _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), Lane(kBarrettGenerator), 0x00);
  return uint32_t(_mm_extract_epi32(_mm_xor_si128(z_low, product), 1));
}

// Processors with 512-bit carry-less multiplies fold 64 bytes per instruction: four
// registers of four blocks each, 256 bytes a step. They come into play for the large pieces
// of decoded output, where the CRC would otherwise take a tenth of the decoding time.
#define KEZ_WIDE_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))

// Four blocks side by side in one register, each moved by the same number of bits.
KEZ_WIDE_TARGET __m512i WideFold(__m512i z, __m512i k) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(z, k, 0x00),
                          _mm512_clmulepi64_epi128(z, k, 0x11));
}
KEZ_WIDE_TARGET __m512i WideLoad(const uint8_t* p) { return _mm512_loadu_si512(p); }
KEZ_WIDE_TARGET __m512i Moves(uint64_t by, uint64_t by_plus_64) {
  // The zero-masking forms, so that no lane is ever left undefined.
  return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_set_epi64x(int64_t(by), int64_t(by_plus_64)));
}

// n >= 512: folds whole 256-byte steps and leaves the last block folded in hand, with p and
// n after it, for the narrow steps to finish.
KEZ_WIDE_TARGET __m128i WideUpdate(uint32_t reg, const uint8_t*& p, size_t& n) {
  __m512i z0 = _mm512_xor_si512(
      WideLoad(p), _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128(int(reg)), 0));
  __m512i z1 = WideLoad(p + 64), z2 = WideLoad(p + 128), z3 = WideLoad(p + 192);
  p += 256;
  n -= 256;
  const __m512i by_2048 = Moves(kTimesX2048, kTimesX2112);
  for (; n >= 256; p += 256, n -= 256) {
    z0 = _mm512_xor_si512(WideFold(z0, by_2048), WideLoad(p));
    z1 = _mm512_xor_si512(WideFold(z1, by_2048), WideLoad(p + 64));
    z2 = _mm512_xor_si512(WideFold(z2, by_2048), WideLoad(p + 128));
    z3 = _mm512_xor_si512(WideFold(z3, by_2048), WideLoad(p + 192));
  }
  const __m512i by_512 = Moves(kTimesX512, kTimesX576);
  __m512i z = _mm512_xor_si512(WideFold(z0, by_512), z1);
  z = _mm512_xor_si512(WideFold(z, by_512), z2);
  z = _mm512_xor_si512(WideFold(z, by_512), z3);
  // The four blocks of z into the last one: the first moves 384 bits on, the second 256,
  // the third 128.
  const __m512i last = _mm512_set_epi64(0, 0, int64_t(kTimesX128), int64_t(kTimesX192),
                                        int64_t(kTimesX256), int64_t(kTimesX320),
                                        int64_t(kTimesX384), int64_t(kTimesX448));
  const __m512i moved = WideFold(z, last);
  __m128i x = _mm512_maskz_extracti32x4_epi32(0xF, z, 3);
  x = _mm_xor_si128(x, _mm512_maskz_extracti32x4_epi32(0xF, moved, 0));
  x = _mm_xor_si128(x, _mm512_maskz_extracti32x4_epi32(0xF, moved, 1));
  x = _mm_xor_si128(x, _mm512_maskz_extracti32x4_epi32(0xF, moved, 2));
  return x;
}

// Four blocks side by side, each folded over the three after it, so that four
// multiplications run at once; they join into the block in hand at the end. x is the first
// block; n >= 48 bytes follow it at p.
__attribute__((target("pclmul,sse4.1"))) __m128i FourUpdate(__m128i x, const uint8_t*& p,
                                                            size_t& n) {
  __m128i x1 = Load128(p), x2 = Load128(p + 16), x3 = Load128(p + 32);
  p += 48;
  n -= 48;
  for (; n >= 64; p += 64, n -= 64) {
    x = _mm_xor_si128(FoldFour(x), Load128(p));
    x1 = _mm_xor_si128(FoldFour(x1), Load128(p + 16));
    x2 = _mm_xor_si128(FoldFour(x2), Load128(p + 32));
    x3 = _mm_xor_si128(FoldFour(x3), Load128(p + 48));
  }
  x = _mm_xor_si128(Fold(x), x1);
  x = _mm_xor_si128(Fold(x), x2);
  return _mm_xor_si128(Fold(x), x3);
}

// n >= 16; wide: the processor has the 512-bit carry-less multiplies.
__attribute__((target("pclmul,sse4.1"))) uint32_t ClmulUpdate(uint32_t reg, const uint8_t* p,
                                                               size_t n, bool wide) {
  __m128i x;
  // 256 bytes a step from 512 bytes on (crc_bench: 21.7 against 14.2 GB/s at 512 bytes, 63
  // against 16 on a decoded window).
  if (n >= 512 && wide) {
    x = WideUpdate(reg, p, n);
  } else {
    // The register joins the first four message bytes; from then on the block is a plain
    // message whose remainder is the CRC.
    x = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(int(reg)));
    p += 16;
    n -= 16;
    // Four blocks side by side from 128 bytes on (crc_bench: 9.6 against 5.1 GB/s at 256
    // bytes, 15.5 against 6.0 at 4,096).
    if (n >= 112) x = FourUpdate(x, p, n);
  }
  for (; n >= 16; p += 16, n -= 16) x = _mm_xor_si128(Fold(x), Load128(p));
  if (n > 0) {
    // The n bytes left over: the block and they are 16 + n bytes, split again into the
    // block's first n bytes (with zeros in front, which change nothing) and the last 16
    // bytes of the message, taken from memory where the message ends.
    const __m128i up = Load128(kShifts + n);        // moves bytes up by 16 - n
    const __m128i down = Load128(kShifts + 16 + n);  // moves bytes down by n
    const __m128i head = _mm_shuffle_epi8(x, up);
    const __m128i tail = _mm_blendv_epi8(Load128(p + n - 16), _mm_shuffle_epi8(x, down), up);
    x = _mm_xor_si128(Fold(head), tail);
  }
  return Remainder(x);
}

#endif

}  // namespace

const uint32_t* Crc32Table() { return kTables.t[0]; }

bool CrcPathAvailable(CrcPath path) {
  switch (path) {
    case CrcPath::kClmul: return HostCpu().clmul;
    case CrcPath::kWideClmul: return HostCpu().wide_clmul;
    default: return true;
  }
}

uint32_t Crc32Update(uint32_t reg, const void* data, size_t n, CrcPath path) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  const CpuFeatures& cpu = HostCpu();
  // The folds from 16 bytes, the least they take; they beat the table from about 30 bytes
  // on, a header's size (crc_bench: 2.0 against 1.7 GB/s at 30 bytes, 3.4 against 2.2 at 64).
  if (n >= 16 && cpu.clmul && path != CrcPath::kTable)
    return ClmulUpdate(reg, p, n, cpu.wide_clmul && path != CrcPath::kClmul);
#else
  (void)path;
#endif
  return TableUpdate(reg, p, n);
}

}  // namespace kez

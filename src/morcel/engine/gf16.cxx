#include "gf16.h"

#include <cstring>
#include <immintrin.h>

namespace gf16 {

namespace {

constexpr uint32_t generator = 0x1100B;
constexpr uint32_t order = 65535;  // of the multiplicative group

// Logarithms and powers of 2, built by the compiler. The powers are stored
// twice over so a sum of two logarithms needs no reduction.
struct Tables {
  uint16_t log[65536] = {};
  uint16_t exp[2 * order] = {};
  constexpr Tables()
  {
    uint32_t x = 1;
    for (uint32_t i = 0; i < order; i++) {
      exp[i] = static_cast<uint16_t>(x);
      exp[i + order] = static_cast<uint16_t>(x);
      log[x] = static_cast<uint16_t>(i);
      x <<= 1;
      if (x & 0x10000) x ^= generator;
    }
  }
};
constexpr Tables tables;

// c times each nibble value at each of the four places of a word, split in
// low and high bytes: what a byte shuffle looks up 16 entries at a time.
struct NibbleTables {
  alignas(16) uint8_t low[4][16];
  alignas(16) uint8_t high[4][16];
};

NibbleTables nibble_tables(uint16_t c)
{
  NibbleTables t;
  for (int place = 0; place < 4; place++)
    for (uint16_t n = 0; n < 16; n++) {
      const uint16_t p = mul(c, static_cast<uint16_t>(n << (4 * place)));
      t.low[place][n] = static_cast<uint8_t>(p);
      t.high[place][n] = static_cast<uint8_t>(p >> 8);
    }
  return t;
}

// Byte tables: the product of a word is that of its low byte xor that of
// its high byte.
void mul_add_portable(uint8_t *dst, const uint8_t *src, size_t len, uint16_t c)
{
  uint16_t by_low[256], by_high[256];
  for (uint16_t b = 0; b < 256; b++) {
    by_low[b] = mul(c, b);
    by_high[b] = mul(c, static_cast<uint16_t>(b << 8));
  }
  for (size_t i = 0; i + 1 < len; i += 2) {
    const uint16_t s = static_cast<uint16_t>(src[i] | src[i + 1] << 8);
    const uint16_t p = by_low[s & 0xff] ^ by_high[s >> 8];
    dst[i] ^= static_cast<uint8_t>(p);
    dst[i + 1] ^= static_cast<uint8_t>(p >> 8);
  }
}

// Both vector ways take 16 words at a time apart into their low and high
// bytes, look each nibble up, and interleave the bytes back; the 256-bit
// packs and unpacks work lane by lane, so they undo each other there too.
__attribute__((target("ssse3"))) void mul_add_ssse3(uint8_t *dst, const uint8_t *src, size_t len,
                                                   uint16_t c)
{
  const NibbleTables t = nibble_tables(c);
  __m128i lo_t[4], hi_t[4];
  for (int p = 0; p < 4; p++) {
    lo_t[p] = _mm_load_si128(reinterpret_cast<const __m128i *>(t.low[p]));
    hi_t[p] = _mm_load_si128(reinterpret_cast<const __m128i *>(t.high[p]));
  }
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i low_byte = _mm_set1_epi16(0x00ff);
  size_t i = 0;
  for (; i + 32 <= len; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 16));
    const __m128i lo = _mm_packus_epi16(_mm_and_si128(a, low_byte), _mm_and_si128(b, low_byte));
    const __m128i hi = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    const __m128i n0 = _mm_and_si128(lo, nibble);
    const __m128i n1 = _mm_and_si128(_mm_srli_epi16(lo, 4), nibble);
    const __m128i n2 = _mm_and_si128(hi, nibble);
    const __m128i n3 = _mm_and_si128(_mm_srli_epi16(hi, 4), nibble);
    const __m128i rl = _mm_xor_si128(
        _mm_xor_si128(_mm_shuffle_epi8(lo_t[0], n0), _mm_shuffle_epi8(lo_t[1], n1)),
        _mm_xor_si128(_mm_shuffle_epi8(lo_t[2], n2), _mm_shuffle_epi8(lo_t[3], n3)));
    const __m128i rh = _mm_xor_si128(
        _mm_xor_si128(_mm_shuffle_epi8(hi_t[0], n0), _mm_shuffle_epi8(hi_t[1], n1)),
        _mm_xor_si128(_mm_shuffle_epi8(hi_t[2], n2), _mm_shuffle_epi8(hi_t[3], n3)));
    __m128i *d = reinterpret_cast<__m128i *>(dst + i);
    _mm_storeu_si128(d, _mm_xor_si128(_mm_loadu_si128(d), _mm_unpacklo_epi8(rl, rh)));
    _mm_storeu_si128(d + 1, _mm_xor_si128(_mm_loadu_si128(d + 1), _mm_unpackhi_epi8(rl, rh)));
  }
  mul_add_portable(dst + i, src + i, len - i, c);
}

__attribute__((target("avx2"))) void mul_add_avx2(uint8_t *dst, const uint8_t *src, size_t len,
                                                 uint16_t c)
{
  const NibbleTables t = nibble_tables(c);
  __m256i lo_t[4], hi_t[4];
  for (int p = 0; p < 4; p++) {
    lo_t[p] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(t.low[p])));
    hi_t[p] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(t.high[p])));
  }
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i low_byte = _mm256_set1_epi16(0x00ff);
  size_t i = 0;
  for (; i + 64 <= len; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 32));
    const __m256i lo = _mm256_packus_epi16(_mm256_and_si256(a, low_byte), _mm256_and_si256(b, low_byte));
    const __m256i hi = _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
    const __m256i n0 = _mm256_and_si256(lo, nibble);
    const __m256i n1 = _mm256_and_si256(_mm256_srli_epi16(lo, 4), nibble);
    const __m256i n2 = _mm256_and_si256(hi, nibble);
    const __m256i n3 = _mm256_and_si256(_mm256_srli_epi16(hi, 4), nibble);
    const __m256i rl = _mm256_xor_si256(
        _mm256_xor_si256(_mm256_shuffle_epi8(lo_t[0], n0), _mm256_shuffle_epi8(lo_t[1], n1)),
        _mm256_xor_si256(_mm256_shuffle_epi8(lo_t[2], n2), _mm256_shuffle_epi8(lo_t[3], n3)));
    const __m256i rh = _mm256_xor_si256(
        _mm256_xor_si256(_mm256_shuffle_epi8(hi_t[0], n0), _mm256_shuffle_epi8(hi_t[1], n1)),
        _mm256_xor_si256(_mm256_shuffle_epi8(hi_t[2], n2), _mm256_shuffle_epi8(hi_t[3], n3)));
    __m256i *d = reinterpret_cast<__m256i *>(dst + i);
    _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d), _mm256_unpacklo_epi8(rl, rh)));
    _mm256_storeu_si256(d + 1, _mm256_xor_si256(_mm256_loadu_si256(d + 1), _mm256_unpackhi_epi8(rl, rh)));
  }
  mul_add_ssse3(dst + i, src + i, len - i, c);
}

}  // namespace

uint16_t mul(uint16_t a, uint16_t b)
{
  if (a == 0 || b == 0) return 0;
  return tables.exp[tables.log[a] + tables.log[b]];
}

uint16_t div(uint16_t a, uint16_t b)
{
  if (a == 0 || b == 0) return 0;
  return tables.exp[tables.log[a] + order - tables.log[b]];
}

uint16_t power(uint16_t a, uint32_t exponent)
{
  if (exponent == 0) return 1;
  if (a == 0) return 0;
  return tables.exp[static_cast<uint64_t>(tables.log[a]) * exponent % order];
}

void input_constants(uint16_t *out, uint32_t count)
{
  // Exponents 1, 2, 4, 7, 8, 11, ...: those not divisible by 3, 5, 17 or
  // 257, the prime factors of 65535, so every constant generates the group.
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; i++) {
    do n++;
    while (n % 3 == 0 || n % 5 == 0 || n % 17 == 0 || n % 257 == 0);
    out[i] = tables.exp[n];
  }
}

bool available(Kernel kernel)
{
  switch (kernel) {
  case Kernel::ssse3: return __builtin_cpu_supports("ssse3");
  case Kernel::avx2: return __builtin_cpu_supports("avx2");
  default: return true;
  }
}

Kernel best()
{
  if (available(Kernel::avx2)) return Kernel::avx2;
  if (available(Kernel::ssse3)) return Kernel::ssse3;
  return Kernel::portable;
}

void mul_add(Kernel kernel, uint8_t *dst, const uint8_t *src, size_t len, uint16_t c)
{
  if (c == 0) return;
  switch (kernel) {
  case Kernel::avx2: mul_add_avx2(dst, src, len, c); break;
  case Kernel::ssse3: mul_add_ssse3(dst, src, len, c); break;
  default: mul_add_portable(dst, src, len, c); break;
  }
}

}  // namespace gf16

// Arithmetic in GF(2^16) as the recovery files define it (generator
// polynomial 0x1100B) and the multiply-accumulate the Reed-Solomon sums are
// made of. Buffers hold 16-bit little-endian words.
#ifndef MORCEL_ENGINE_GF16_H
#define MORCEL_ENGINE_GF16_H

#include <cstddef>
#include <cstdint>

namespace gf16 {

uint16_t mul(uint16_t a, uint16_t b);
// a / b, b not zero.
uint16_t div(uint16_t a, uint16_t b);
uint16_t power(uint16_t a, uint32_t exponent);
// The constants of the first count input slices of a set: 2 raised to the
// successive exponents that share no factor with 65535.
void input_constants(uint16_t *out, uint32_t count);

// The ways of doing dst ^= c * src; a machine has the portable one and
// those its processor can run.
enum class Kernel { portable, ssse3, avx2 };
bool available(Kernel kernel);
// The fastest available.
Kernel best();

// dst[w] ^= c * src[w] for each 16-bit word; len is even.
void mul_add(Kernel kernel, uint8_t *dst, const uint8_t *src, size_t len, uint16_t c);
inline void mul_add(uint8_t *dst, const uint8_t *src, size_t len, uint16_t c)
{
  mul_add(best(), dst, src, len, c);
}

}  // namespace gf16

#endif

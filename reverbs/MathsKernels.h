// The kernels of reverbs/Maths.h, each written once over a register type V of double lanes. No
// include guard: Maths.h includes this file twice, into qv::maths::detail for double and __m128d
// (SSE2) and into qv::maths::detail::avx2, compiled for AVX2, for __m256d. Each namespace supplies,
// for its types, broadcast<V> (a constant in every lane), magnitude (|x|), atLeast and atMost
// (maxsd/minsd's rule, a NaN passing through) and bits/fromBits (the lanes as 64-bit integers); the
// arithmetic is GCC's lane-by-lane operators, so every lane runs the same double operations in the
// same order.

/** sin x in double precision for |x| <= 2^25; odd. */
template <typename V>
inline V sinDouble (V x)
{
    const V a = magnitude (x);
    const V s = a * kInvPi + kRoundMagic;
    const V k = s - kRoundMagic;
    V r = ((a - k * kPi1) - k * kPi2) - k * kPi3;
    r = atMost (atLeast (r, broadcast<V> (-kSinClamp)), broadcast<V> (kSinClamp));
    const V z = r * r;
    const V z2 = z * z;
    const V z4 = z2 * z2;
    const V q = ((kS0 + kS1 * z) + (kS2 + kS3 * z) * z2) + ((kS4 + kS5 * z) + (kS6 + kS7 * z) * z2) * z4;
    const V v = r + (r * z) * q;
    // Negated for odd k (the low bit of s) and for negative x.
    return fromBits (bits (v) ^ ((bits (s) << 63) ^ (bits (x) & kSignBit)));
}

/** expm1 f in double precision for |f| <= ln 2 / 2, the argument reduced by multiples of ln 2. */
template <typename V>
inline V expm1Reduced (V f)
{
    const V f2 = f * f;
    const V f4 = f2 * f2;
    const V f8 = f4 * f4;
    const V q = (((kE0 + kE1 * f) + (kE2 + kE3 * f) * f2) + ((kE4 + kE5 * f) + (kE6 + kE7 * f) * f2) * f4)
                + (kE8 + kE9 * f) * f8;
    return f + f2 * q;
}

/** tanh |x| in double precision for a float's |x| (NaN passes through). */
template <typename V>
inline V tanhAbs (V a)
{
    a = atMost (a, broadcast<V> (kTanhClamp));
    const V t = a + a;
    const V s = t * kInvLn2 + kRoundMagic;
    const V k = s - kRoundMagic;
    const V f = (t - k * kLn2Hi) - k * kLn2Lo;
    const V p = expm1Reduced (f);
    // 2^k, from the integer in the low bits of s.
    const V scale = fromBits ((bits (s) << 52) + kOneBits);
    const V e = scale * p + (scale - 1.0);
    return e / (e + 2.0);
}

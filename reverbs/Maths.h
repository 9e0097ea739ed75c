#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include <emmintrin.h>
#include <immintrin.h>

// Which implementation of the transcendental functions the signal path uses:
//   0  the product's own (the default and the only one shipped);
//   1  the C library's float functions, as the signal path called them before it had its own;
//   2  the C library's double functions rounded to float (correctly rounded in practice).
// 1 and 2 exist only for the tests, which build the signal path a second and third time to render
// reference output against which the own functions are compared.
#ifndef TW_MATHS_VARIANT
#define TW_MATHS_VARIANT 0
#endif

/*  The signal path's tanh and sine: scalar, array and SSE2 forms. All are real-time safe.

    The product's own functions (variant 0) evaluate in double precision and round once to float, so
    the sound does not depend on the C library. Measured against the double-precision function
    rounded to float:
      tanh (float)        at most 1 ulp for every float; correctly rounded except in rare near-ties
                          (an exhaustive check over all floats found none).
                          Exactly odd; +-0 stay +-0; +-1 from |x| >= 9.02 on (and for +-inf); NaN
                          gives NaN.
      sin (float)         radians; at most 1 ulp for |x| <= 2^25 (33554432), correctly rounded
                          except in rare near-ties (none among all floats in that range). Exactly odd; NaN and +-inf give NaN. Beyond
                          2^25 the result stays in [-1, 1] but is not the sine (the signal path's
                          arguments stay within a few times 2 pi).
      sinCycles (double)  (float) sin (6.283185307179586 * phase), with the product rounded to double
                          exactly as written, so that the zeros fall where that expression puts them;
                          the double-precision sine underneath is within 5e-16 relative, so the result
                          equals the C library's double sine rounded to float in practically every
                          case. Tested for phases in [0, 1]; accurate wherever |2 pi phase| <= 2^25.
    Every form is branch-free and the SSE2 and array forms give, lane by lane, the same bits as the
    scalar form: each lane runs the same double operations in the same order.

    How: the sine reduces its argument by the nearest multiple k of pi, with pi split in three parts
    (the first two short enough that k times them is exact), and evaluates an odd polynomial of
    degree 17 on [-pi/2, pi/2], negated for odd k. tanh (|x|) = e / (e + 2) with e = expm1 (2 |x|);
    expm1 reduces by the nearest multiple k of ln 2 and scales a degree-11 polynomial by 2^k, built
    in the exponent bits. |x| is clamped at 10 first, beyond which tanh rounds to 1. The polynomial
    coefficients are near-minimax fits of relative error below 5e-17. They are evaluated in Estrin's
    scheme rather than Horner's: a quarter of the dependency chain, so that successive calls overlap. */
namespace qv::maths
{
namespace detail
{
    // Adding and subtracting 1.5 * 2^52 rounds a double in [0, 2^51) to the nearest integer; the
    // sum's low mantissa bits then hold that integer.
    inline constexpr double kRoundMagic = 0x1.8p52;

    // pi = kPi1 + kPi2 + kPi3 within 1e-34; kPi1 and kPi2 have at most 28 significant bits, so that
    // k times them is exact for k < 2^25.
    inline constexpr double kInvPi = 0x1.45f306dc9c883p-2;
    inline constexpr double kPi1 = 0x1.921fb54p+1;
    inline constexpr double kPi2 = 0x1.10b4612p-29;
    inline constexpr double kPi3 = -0x1.676733ae8fe48p-59;
    // sin r = r + r^3 S(r^2) on |r| <= pi/2, with S(z) = kS0 + kS1 z + ... + kS7 z^7.
    inline constexpr double kS7 = 0x1.89a4850375128p-49;
    inline constexpr double kS6 = -0x1.ae5138b5bb3bbp-41;
    inline constexpr double kS5 = 0x1.6124015b3b2f9p-33;
    inline constexpr double kS4 = -0x1.ae6455a1d69a5p-26;
    inline constexpr double kS3 = 0x1.71de3a545670bp-19;
    inline constexpr double kS2 = -0x1.a01a01a018aadp-13;
    inline constexpr double kS1 = 0x1.1111111111107p-7;
    inline constexpr double kS0 = -0x1.5555555555555p-3;
    inline constexpr double kSinClamp = 2.0; // only reached beyond the accurate range

    // ln 2 = kLn2Hi + kLn2Lo; kLn2Hi has 40 significant bits.
    inline constexpr double kInvLn2 = 0x1.71547652b82fep+0;
    inline constexpr double kLn2Hi = 0x1.62e42fefa4p-1;
    inline constexpr double kLn2Lo = -0x1.8432a1b0e2634p-43;
    // expm1 f = f + f^2 E(f) on |f| <= ln2 / 2, with E(f) = kE0 + kE1 f + ... + kE9 f^9.
    inline constexpr double kE9 = 0x1.af389eea54156p-26;
    inline constexpr double kE8 = 0x1.28917c9f3a495p-22;
    inline constexpr double kE7 = 0x1.71de0db2eb873p-19;
    inline constexpr double kE6 = 0x1.a019b914881bap-16;
    inline constexpr double kE5 = 0x1.a01a01a7c2f2cp-13;
    inline constexpr double kE4 = 0x1.6c16c17889f3cp-10;
    inline constexpr double kE3 = 0x1.11111111109b5p-7;
    inline constexpr double kE2 = 0x1.5555555553d68p-5;
    inline constexpr double kE1 = 0x1.5555555555556p-3;
    inline constexpr double kE0 = 0x1.0000000000001p-1;
    inline constexpr double kTanhClamp = 10.0;

    inline constexpr std::uint64_t kSignBit = 0x8000000000000000ull;
    inline constexpr std::uint64_t kOneBits = 0x3ff0000000000000ull;

    /** r limited to [lo, hi], a NaN passing through. Written with minsd/maxsd (which return their
        second operand when either is NaN) so that it stays branch-free and matches the SSE2 form. */
    inline double clampNaNPassing (double r, double lo, double hi)
    {
        const __m128d v = _mm_max_sd (_mm_set_sd (lo), _mm_set_sd (r));
        return _mm_cvtsd_f64 (_mm_min_sd (_mm_set_sd (hi), v));
    }

    /** c0 + c1 x, lane by lane. */
    inline __m128d pair (double c0, double c1, __m128d x)
    {
        return _mm_add_pd (_mm_set1_pd (c0), _mm_mul_pd (_mm_set1_pd (c1), x));
    }

    /** sin x in double precision for |x| <= 2^25; odd. */
    inline double sinDouble (double x)
    {
        const double a = std::fabs (x);
        const double s = a * kInvPi + kRoundMagic;
        const double k = s - kRoundMagic;
        double r = ((a - k * kPi1) - k * kPi2) - k * kPi3;
        r = clampNaNPassing (r, -kSinClamp, kSinClamp);
        const double z = r * r;
        const double z2 = z * z;
        const double z4 = z2 * z2;
        const double q = ((kS0 + kS1 * z) + (kS2 + kS3 * z) * z2) + ((kS4 + kS5 * z) + (kS6 + kS7 * z) * z2) * z4;
        const double v = r + (r * z) * q;
        const std::uint64_t sign = (std::bit_cast<std::uint64_t> (s) << 63)
                                   ^ (std::bit_cast<std::uint64_t> (x) & kSignBit);
        return std::bit_cast<double> (std::bit_cast<std::uint64_t> (v) ^ sign);
    }

    inline __m128d sinDouble (__m128d x)
    {
        const __m128d signMask = _mm_castsi128_pd (_mm_set1_epi64x ((long long) kSignBit));
        const __m128d magic = _mm_set1_pd (kRoundMagic);
        const __m128d a = _mm_andnot_pd (signMask, x);
        const __m128d s = _mm_add_pd (_mm_mul_pd (a, _mm_set1_pd (kInvPi)), magic);
        const __m128d k = _mm_sub_pd (s, magic);
        __m128d r = _mm_sub_pd (a, _mm_mul_pd (k, _mm_set1_pd (kPi1)));
        r = _mm_sub_pd (r, _mm_mul_pd (k, _mm_set1_pd (kPi2)));
        r = _mm_sub_pd (r, _mm_mul_pd (k, _mm_set1_pd (kPi3)));
        r = _mm_max_pd (_mm_set1_pd (-kSinClamp), r);
        r = _mm_min_pd (_mm_set1_pd (kSinClamp), r);
        const __m128d z = _mm_mul_pd (r, r);
        const __m128d z2 = _mm_mul_pd (z, z);
        const __m128d z4 = _mm_mul_pd (z2, z2);
        const __m128d q = _mm_add_pd (
            _mm_add_pd (pair (kS0, kS1, z), _mm_mul_pd (pair (kS2, kS3, z), z2)),
            _mm_mul_pd (_mm_add_pd (pair (kS4, kS5, z), _mm_mul_pd (pair (kS6, kS7, z), z2)), z4));
        const __m128d v = _mm_add_pd (r, _mm_mul_pd (_mm_mul_pd (r, z), q));
        const __m128d sign = _mm_xor_pd (_mm_castsi128_pd (_mm_slli_epi64 (_mm_castpd_si128 (s), 63)),
                                         _mm_and_pd (x, signMask));
        return _mm_xor_pd (v, sign);
    }

    __attribute__ ((target ("avx2"))) inline __m256d pair (double c0, double c1, __m256d x)
    {
        return _mm256_add_pd (_mm256_set1_pd (c0), _mm256_mul_pd (_mm256_set1_pd (c1), x));
    }

    /** The SSE2 form on four lanes of an AVX2 register: the same operations in the same order, so
        the same bits lane by lane. Compiled for AVX2 alone (no FMA, so nothing is contracted);
        call it only where the processor has AVX2. */
    __attribute__ ((target ("avx2"))) inline __m256d sinDouble (__m256d x)
    {
        const __m256d signMask = _mm256_castsi256_pd (_mm256_set1_epi64x ((long long) kSignBit));
        const __m256d magic = _mm256_set1_pd (kRoundMagic);
        const __m256d a = _mm256_andnot_pd (signMask, x);
        const __m256d s = _mm256_add_pd (_mm256_mul_pd (a, _mm256_set1_pd (kInvPi)), magic);
        const __m256d k = _mm256_sub_pd (s, magic);
        __m256d r = _mm256_sub_pd (a, _mm256_mul_pd (k, _mm256_set1_pd (kPi1)));
        r = _mm256_sub_pd (r, _mm256_mul_pd (k, _mm256_set1_pd (kPi2)));
        r = _mm256_sub_pd (r, _mm256_mul_pd (k, _mm256_set1_pd (kPi3)));
        r = _mm256_max_pd (_mm256_set1_pd (-kSinClamp), r);
        r = _mm256_min_pd (_mm256_set1_pd (kSinClamp), r);
        const __m256d z = _mm256_mul_pd (r, r);
        const __m256d z2 = _mm256_mul_pd (z, z);
        const __m256d z4 = _mm256_mul_pd (z2, z2);
        const __m256d q = _mm256_add_pd (
            _mm256_add_pd (pair (kS0, kS1, z), _mm256_mul_pd (pair (kS2, kS3, z), z2)),
            _mm256_mul_pd (_mm256_add_pd (pair (kS4, kS5, z), _mm256_mul_pd (pair (kS6, kS7, z), z2)), z4));
        const __m256d v = _mm256_add_pd (r, _mm256_mul_pd (_mm256_mul_pd (r, z), q));
        const __m256d sign = _mm256_xor_pd (_mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_castpd_si256 (s), 63)),
                                            _mm256_and_pd (x, signMask));
        return _mm256_xor_pd (v, sign);
    }

    /** tanh |x| in double precision for a float's |x| (NaN passes through). */
    inline double tanhAbs (double a)
    {
        a = _mm_cvtsd_f64 (_mm_min_sd (_mm_set_sd (kTanhClamp), _mm_set_sd (a)));
        const double t = a + a;
        const double s = t * kInvLn2 + kRoundMagic;
        const double k = s - kRoundMagic;
        const double f = (t - k * kLn2Hi) - k * kLn2Lo;
        const double f2 = f * f;
        const double f4 = f2 * f2;
        const double f8 = f4 * f4;
        const double q = (((kE0 + kE1 * f) + (kE2 + kE3 * f) * f2) + ((kE4 + kE5 * f) + (kE6 + kE7 * f) * f2) * f4)
                         + (kE8 + kE9 * f) * f8;
        const double p = f + f2 * q;
        const double scale = std::bit_cast<double> ((std::bit_cast<std::uint64_t> (s) << 52) + kOneBits);
        const double e = scale * p + (scale - 1.0);
        return e / (e + 2.0);
    }

    inline __m128d tanhAbs (__m128d a)
    {
        const __m128d magic = _mm_set1_pd (kRoundMagic);
        a = _mm_min_pd (_mm_set1_pd (kTanhClamp), a);
        const __m128d t = _mm_add_pd (a, a);
        const __m128d s = _mm_add_pd (_mm_mul_pd (t, _mm_set1_pd (kInvLn2)), magic);
        const __m128d k = _mm_sub_pd (s, magic);
        __m128d f = _mm_sub_pd (t, _mm_mul_pd (k, _mm_set1_pd (kLn2Hi)));
        f = _mm_sub_pd (f, _mm_mul_pd (k, _mm_set1_pd (kLn2Lo)));
        const __m128d f2 = _mm_mul_pd (f, f);
        const __m128d f4 = _mm_mul_pd (f2, f2);
        const __m128d f8 = _mm_mul_pd (f4, f4);
        const __m128d q = _mm_add_pd (
            _mm_add_pd (_mm_add_pd (pair (kE0, kE1, f), _mm_mul_pd (pair (kE2, kE3, f), f2)),
                        _mm_mul_pd (_mm_add_pd (pair (kE4, kE5, f), _mm_mul_pd (pair (kE6, kE7, f), f2)), f4)),
            _mm_mul_pd (pair (kE8, kE9, f), f8));
        const __m128d p = _mm_add_pd (f, _mm_mul_pd (f2, q));
        const __m128d one = _mm_set1_pd (1.0);
        const __m128d scale = _mm_castsi128_pd (
            _mm_add_epi64 (_mm_slli_epi64 (_mm_castpd_si128 (s), 52), _mm_castpd_si128 (one)));
        const __m128d e = _mm_add_pd (_mm_mul_pd (scale, p), _mm_sub_pd (scale, one));
        return _mm_div_pd (e, _mm_add_pd (e, _mm_set1_pd (2.0)));
    }

    /** Four floats as two pairs of doubles, and back. */
    inline __m128d lowPair (__m128 x) { return _mm_cvtps_pd (x); }
    inline __m128d highPair (__m128 x) { return _mm_cvtps_pd (_mm_movehl_ps (x, x)); }
    inline __m128 join (__m128d lo, __m128d hi) { return _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi)); }
} // namespace detail

/** tanh of a float. Real-time safe. */
inline float tanh (float x)
{
#if TW_MATHS_VARIANT == 0
    const float y = (float) detail::tanhAbs ((double) std::fabs (x));
    return std::bit_cast<float> (std::bit_cast<std::uint32_t> (y) | (std::bit_cast<std::uint32_t> (x) & 0x80000000u));
#elif TW_MATHS_VARIANT == 2
    return (float) std::tanh ((double) x);
#else
    return std::tanh (x);
#endif
}

/** sin of a float argument in radians. Real-time safe. */
inline float sin (float x)
{
#if TW_MATHS_VARIANT == 0
    return (float) detail::sinDouble ((double) x);
#elif TW_MATHS_VARIANT == 2
    return (float) std::sin ((double) x);
#else
    return std::sin (x);
#endif
}

/** sin (2 pi phase) for a phase in cycles, evaluated in double precision and rounded to float.
    Real-time safe. */
inline float sinCycles (double phase)
{
#if TW_MATHS_VARIANT == 0
    return (float) detail::sinDouble (6.283185307179586 * phase);
#else
    return (float) std::sin (6.283185307179586 * phase);
#endif
}

/** The same three functions on SSE2 registers, lane by lane; sinCycles takes the four phases as two
    pairs (lanes 0-1, then 2-3). Real-time safe. */
inline __m128 tanh (__m128 x)
{
#if TW_MATHS_VARIANT == 0
    const __m128 signMask = _mm_set1_ps (-0.0f);
    const __m128 a = _mm_andnot_ps (signMask, x);
    const __m128 y = detail::join (detail::tanhAbs (detail::lowPair (a)), detail::tanhAbs (detail::highPair (a)));
    return _mm_or_ps (y, _mm_and_ps (x, signMask));
#else
    alignas (16) float v[4];
    _mm_store_ps (v, x);
    for (float& e : v)
        e = tanh (e);
    return _mm_load_ps (v);
#endif
}

inline __m128 sin (__m128 x)
{
#if TW_MATHS_VARIANT == 0
    return detail::join (detail::sinDouble (detail::lowPair (x)), detail::sinDouble (detail::highPair (x)));
#else
    alignas (16) float v[4];
    _mm_store_ps (v, x);
    for (float& e : v)
        e = sin (e);
    return _mm_load_ps (v);
#endif
}

inline __m128 sinCycles (__m128d phase01, __m128d phase23)
{
#if TW_MATHS_VARIANT == 0
    const __m128d twoPi = _mm_set1_pd (6.283185307179586);
    return detail::join (detail::sinDouble (_mm_mul_pd (twoPi, phase01)),
                         detail::sinDouble (_mm_mul_pd (twoPi, phase23)));
#else
    alignas (16) double p[4];
    _mm_store_pd (p, phase01);
    _mm_store_pd (p + 2, phase23);
    alignas (16) float v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = sinCycles (p[i]);
    return _mm_load_ps (v);
#endif
}

/** sin and sinCycles of two values at once, for callers with a pair per sample: one SSE2
    evaluation instead of two scalar ones, the same bits as the scalar forms. Real-time safe. */
inline void sin (float x0, float x1, float& y0, float& y1)
{
#if TW_MATHS_VARIANT == 0
    alignas (16) float y[4];
    _mm_store_ps (y, _mm_cvtpd_ps (detail::sinDouble (_mm_cvtps_pd (_mm_setr_ps (x0, x1, 0.0f, 0.0f)))));
    y0 = y[0];
    y1 = y[1];
#else
    y0 = sin (x0);
    y1 = sin (x1);
#endif
}

inline void sinCycles (double p0, double p1, float& y0, float& y1)
{
#if TW_MATHS_VARIANT == 0
    alignas (16) float y[4];
    const __m128d twoPi = _mm_set1_pd (6.283185307179586);
    _mm_store_ps (y, _mm_cvtpd_ps (detail::sinDouble (_mm_mul_pd (twoPi, _mm_setr_pd (p0, p1)))));
    y0 = y[0];
    y1 = y[1];
#else
    y0 = sinCycles (p0);
    y1 = sinCycles (p1);
#endif
}

/** The same three functions over arrays (n values each); in and out may be the same array.
    Real-time safe. */
inline void tanh (const float* in, float* out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, tanh (_mm_loadu_ps (in + i)));
    for (; i < n; ++i)
        out[i] = tanh (in[i]);
}

inline void sin (const float* in, float* out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, sin (_mm_loadu_ps (in + i)));
    for (; i < n; ++i)
        out[i] = sin (in[i]);
}

inline void sinCycles (const double* phase, float* out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, sinCycles (_mm_loadu_pd (phase + i), _mm_loadu_pd (phase + i + 2)));
    for (; i < n; ++i)
        out[i] = sinCycles (phase[i]);
}

/** The array forms of sin and sinCycles with four values per AVX2 register: the same operations
    per lane, so the same bits. Call them only where the processor has AVX2
    (__builtin_cpu_supports ("avx2")); in the reference builds they are the array forms. in and
    out may be the same array. Real-time safe. */
#if TW_MATHS_VARIANT == 0
__attribute__ ((target ("avx2"), noinline)) inline void sinWide (const float* in, float* out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, _mm256_cvtpd_ps (detail::sinDouble (_mm256_cvtps_pd (_mm_loadu_ps (in + i)))));
    sin (in + i, out + i, n - i);
}

__attribute__ ((target ("avx2"), noinline)) inline void sinCyclesWide (const double* phase, float* out, int n)
{
    const __m256d twoPi = _mm256_set1_pd (6.283185307179586);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, _mm256_cvtpd_ps (detail::sinDouble (_mm256_mul_pd (twoPi, _mm256_loadu_pd (phase + i)))));
    sinCycles (phase + i, out + i, n - i);
}
#else
inline void sinWide (const float* in, float* out, int n) { sin (in, out, n); }
inline void sinCyclesWide (const double* phase, float* out, int n) { sinCycles (phase, out, n); }
#endif
} // namespace qv::maths

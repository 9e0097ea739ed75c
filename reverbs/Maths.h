#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "reverbs/Simd.h"

#include "reverbs/Lanes.h"

// Which implementation of the transcendental functions the signal path uses:
//   0  the product's own (the default and the only one shipped);
//   1  the C library's float functions, as the signal path called them before it had its own;
//   2  the C library's double functions rounded to float (correctly rounded in practice).
// 1 and 2 exist only for the tests, which build the signal path a second and third time to render
// reference output against which the own functions are compared.
#ifndef TW_MATHS_VARIANT
#define TW_MATHS_VARIANT 0
#endif

/*  The signal path's tanh and sine: scalar, pair, SSE2, array and AVX2 array forms. All are
    real-time safe.

    The product's own functions (variant 0) evaluate in double precision and round once to float, so
    the sound does not depend on the C library. Measured against the double-precision function
    rounded to float:
      tanh (float)        at most 1 ulp for every float; correctly rounded except in rare near-ties
                          (an exhaustive check over all floats found none).
                          Exactly odd; +-0 stay +-0; +-1 from |x| >= 9.02 on (and for +-inf); NaN
                          gives NaN.
      sin (float)         radians; at most 1 ulp for |x| <= 2^25 (33554432), correctly rounded
                          except in rare near-ties (none among all floats in that range). Exactly
                          odd; NaN and +-inf give NaN. Beyond 2^25 the result stays in [-1, 1] but
                          is not the sine (the signal path's arguments stay within a few times 2 pi).
      sinCycles (double)  (float) sin (twoPi<double> * phase), with the product rounded to double
                          exactly as written, so that the zeros fall where that expression puts them;
                          the double-precision sine underneath is within 5e-16 relative, so the result
                          equals the C library's double sine rounded to float in practically every
                          case. Tested for phases in [0, 1]; accurate wherever |2 pi phase| <= 2^25.

    How: the sine reduces its argument by the nearest multiple k of pi, with pi split in three parts
    (the first two short enough that k times them is exact), and evaluates an odd polynomial of
    degree 17 on [-pi/2, pi/2], negated for odd k. tanh (|x|) = e / (e + 2) with e = expm1 (2 |x|);
    expm1 reduces by the nearest multiple k of ln 2 and scales a degree-11 polynomial by 2^k, built
    in the exponent bits. |x| is clamped at 10 first, beyond which tanh rounds to 1. The polynomial
    coefficients are near-minimax fits of relative error below 5e-17. They are evaluated in Estrin's
    scheme rather than Horner's: a quarter of the dependency chain, so that successive calls overlap.

    Each function is written once, as a kernel over a register of double lanes (MathsKernels.h):
    one double, an SSE2 __m128d or an AVX2 __m256d, with GCC's lane-by-lane operators for the
    arithmetic and a few per-type operations below. Every form therefore runs, lane by lane, the
    same double operations in the same order and gives the same bits as the scalar form; every form
    is branch-free. The AVX2 copy of the kernels is compiled for AVX2 alone (no FMA, so nothing is
    contracted) while the rest of the file stays SSE2; the forms that use it (the Wide ones) may
    run only where the processor has AVX2. */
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

    // ln 10 = kLn10Hi + kLn10Lo; kLn10Hi has 27 significant bits, so that a float times it is exact.
    inline constexpr double kLog2Of10 = 0x1.a934f0979a371p+1;
    inline constexpr double kLn10Hi = 0x1.26bb1bcp+1;
    inline constexpr double kLn10Lo = -0x1.2aaba9f48ad49p-29;
    inline constexpr double kExp10Clamp = 50.0; // 10^50 rounds to float infinity, 10^-50 to 0

    inline constexpr std::uint64_t kSignBit = 0x8000000000000000ull;
    inline constexpr std::uint64_t kOneBits = 0x3ff0000000000000ull;

    /** The operations the kernels need beyond GCC's operators, for double and __m128d. */
    using U64x2 = std::uint64_t __attribute__ ((vector_size (16)));

    template <typename V> V broadcast (double c);
    template <> inline double broadcast<double> (double c) { return c; }
    template <> inline __m128d broadcast<__m128d> (double c) { return _mm_set1_pd (c); }

    /** max (r, lo) and min (r, hi) by maxsd/minsd's rule: the bound only where it lies strictly
        beyond r, so a NaN r passes through. */
    inline double atLeast (double r, double lo) { return _mm_cvtsd_f64 (_mm_max_sd (_mm_set_sd (lo), _mm_set_sd (r))); }
    inline double atMost (double r, double hi) { return _mm_cvtsd_f64 (_mm_min_sd (_mm_set_sd (hi), _mm_set_sd (r))); }
    inline __m128d atLeast (__m128d r, __m128d lo) { return _mm_max_pd (lo, r); }
    inline __m128d atMost (__m128d r, __m128d hi) { return _mm_min_pd (hi, r); }

    inline double magnitude (double x) { return std::fabs (x); }
    inline __m128d magnitude (__m128d x) { return _mm_andnot_pd (_mm_set1_pd (-0.0), x); }

    inline std::uint64_t bits (double x) { return __builtin_bit_cast (std::uint64_t, x); }
    inline U64x2 bits (__m128d x) { return __builtin_bit_cast (U64x2, x); }
    inline double fromBits (std::uint64_t b) { return __builtin_bit_cast (double, b); }
    inline __m128d fromBits (U64x2 b) { return __builtin_bit_cast (__m128d, b); }

#include "reverbs/MathsKernels.h"

    /** cos x in double precision for |x| <= 2^24: |x| = (k - 1/2) pi + r with |r| <= pi/2, so
        that cos x = sin r, negated for odd k (the low bit of s). */
    inline double cosDouble (double x)
    {
        const double a = magnitude (x);
        const double s = (a * kInvPi + 0.5) + kRoundMagic;
        const double h = (s - kRoundMagic) - 0.5;
        const double r = ((a - h * kPi1) - h * kPi2) - h * kPi3;
        return fromBits (bits (sinDouble (r)) ^ (bits (s) << 63));
    }

    /** 10^x in double precision for a float x: 2^k (1 + expm1 f) with x ln 10 = k ln 2 + f, the
        product x ln 10 carried in two parts so that f keeps full precision. NaN passes through. */
    inline double exp10Double (double x)
    {
        x = atMost (atLeast (x, -kExp10Clamp), kExp10Clamp);
        const double s = x * kLog2Of10 + kRoundMagic;
        const double k = s - kRoundMagic;
        const double f = (x * kLn10Hi - k * kLn2Hi) + (x * kLn10Lo - k * kLn2Lo);
        const double f2 = f * f;
        const double f4 = f2 * f2;
        const double f8 = f4 * f4;
        const double q = (((kE0 + kE1 * f) + (kE2 + kE3 * f) * f2) + ((kE4 + kE5 * f) + (kE6 + kE7 * f) * f2) * f4)
                         + (kE8 + kE9 * f) * f8;
        const double p = f + f2 * q;
        // 2^k, from the integer in the low bits of s (two's complement for negative k).
        const double scale = fromBits ((bits (s) << 52) + kOneBits);
        return scale * p + scale;
    }

    /** Four floats as two pairs of doubles, and back. */
    inline __m128d lowPair (__m128 x) { return _mm_cvtps_pd (x); }
    inline __m128d highPair (__m128 x) { return _mm_cvtps_pd (_mm_movehl_ps (x, x)); }
    inline __m128 join (__m128d lo, __m128d hi) { return _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi)); }

    /** A pair of doubles rounded to floats. */
    inline void toFloats (__m128d y, float& y0, float& y1)
    {
        alignas (16) float v[4];
        _mm_store_ps (v, _mm_cvtpd_ps (y));
        y0 = v[0];
        y1 = v[1];
    }

    /** f applied to each lane, for the reference variants. */
    template <typename F>
    inline __m128 eachLane (__m128 x, F f)
    {
        alignas (16) float v[4];
        _mm_store_ps (v, x);
        for (float& e : v)
            e = f (e);
        return _mm_load_ps (v);
    }

// The AVX2 copy of the kernels, for the Wide forms: everything up to the pop is compiled for AVX2
// (without FMA, so nothing is contracted) and may run only where the processor has AVX2.
#if TW_SIMD_AVX2
#if defined (__clang__)
#pragma clang attribute push (__attribute__ ((target ("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target ("avx2")
#endif
namespace avx2
{
    using U64x4 = std::uint64_t __attribute__ ((vector_size (32)));

    template <typename V> V broadcast (double c);
    template <> inline __m256d broadcast<__m256d> (double c) { return _mm256_set1_pd (c); }
    inline __m256d atLeast (__m256d r, __m256d lo) { return _mm256_max_pd (lo, r); }
    inline __m256d atMost (__m256d r, __m256d hi) { return _mm256_min_pd (hi, r); }
    inline __m256d magnitude (__m256d x) { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), x); }
    inline U64x4 bits (__m256d x) { return __builtin_bit_cast (U64x4, x); }
    inline __m256d fromBits (U64x4 b) { return __builtin_bit_cast (__m256d, b); }

#include "reverbs/MathsKernels.h"
} // namespace avx2
#if defined (__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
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
    return (float) detail::sinDouble (twoPi<double> * phase);
#else
    return (float) std::sin (twoPi<double> * phase);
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
    return detail::eachLane (x, [] (float e) { return tanh (e); });
#endif
}

inline __m128 sin (__m128 x)
{
#if TW_MATHS_VARIANT == 0
    return detail::join (detail::sinDouble (detail::lowPair (x)), detail::sinDouble (detail::highPair (x)));
#else
    return detail::eachLane (x, [] (float e) { return sin (e); });
#endif
}

inline __m128 sinCycles (__m128d phase01, __m128d phase23)
{
#if TW_MATHS_VARIANT == 0
    return detail::join (detail::sinDouble (twoPi<double> * phase01), detail::sinDouble (twoPi<double> * phase23));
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
    detail::toFloats (detail::sinDouble (_mm_setr_pd (x0, x1)), y0, y1);
#else
    y0 = sin (x0);
    y1 = sin (x1);
#endif
}

inline void sinCycles (double p0, double p1, float& y0, float& y1)
{
#if TW_MATHS_VARIANT == 0
    detail::toFloats (detail::sinDouble (twoPi<double> * _mm_setr_pd (p0, p1)), y0, y1);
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
    per lane, so the same bits. Call them only where wideAvailable() says so; in the reference
    builds they are the array forms. in and out may be the same array. Real-time safe. */
#if TW_MATHS_VARIANT == 0 && TW_SIMD_AVX2
__attribute__ ((target ("avx2"), noinline)) inline void sinWide (const float* in, float* out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, _mm256_cvtpd_ps (detail::avx2::sinDouble (_mm256_cvtps_pd (_mm_loadu_ps (in + i)))));
    sin (in + i, out + i, n - i);
}

__attribute__ ((target ("avx2"), noinline)) inline void sinCyclesWide (const double* phase, float* out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, _mm256_cvtpd_ps (detail::avx2::sinDouble (twoPi<double> * _mm256_loadu_pd (phase + i))));
    sinCycles (phase + i, out + i, n - i);
}
#else
inline void sinWide (const float* in, float* out, int n) { sin (in, out, n); }
inline void sinCyclesWide (const double* phase, float* out, int n) { sinCycles (phase, out, n); }
#endif

/** Whether sinWide and sinCyclesWide may run here: the processor has AVX2. Never in the reference
    builds, whose sines are the C library's, one lane at a time. Real-time safe. */
inline bool wideAvailable()
{
#if TW_MATHS_VARIANT == 0
    return simd::hasAvx2();
#else
    return false;
#endif
}

/** 10^x, rounded once from double precision: correctly rounded for every float (checked
    exhaustively), the same on every platform. Real-time safe. */
inline float exp10 (float x) { return (float) detail::exp10Double ((double) x); }

/** sin x and cos x of a float argument in radians, each rounded once from double precision:
    correctly rounded for every float in [0, pi] (checked exhaustively), the same on every
    platform. Real-time safe. */
inline void sincos (float x, float& s, float& c)
{
    s = (float) detail::sinDouble ((double) x);
    c = (float) detail::cosDouble ((double) x);
}
} // namespace qv::maths

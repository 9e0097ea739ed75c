#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "reverbs/Maths.h"

// The signal path's own tanh and sine against the double-precision C library functions rounded to
// float: the error in ulp over the ranges used, limits, symmetry, NaN and infinities, and the SSE2
// and array forms against the scalar form.
namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float fromBits (std::uint32_t b) { return std::bit_cast<float> (b); }
std::uint32_t bits (float x) { return std::bit_cast<std::uint32_t> (x); }

/** Distance in representable floats between two finite floats. */
std::int64_t ulpDistance (float a, float b)
{
    const auto ordered = [] (float x) -> std::int64_t {
        const std::int32_t i = std::bit_cast<std::int32_t> (x);
        return i < 0 ? -(std::int64_t) (i & 0x7fffffff) : (std::int64_t) i;
    };
    return std::llabs (ordered (a) - ordered (b));
}

/** Every stride-th float of [lo, hi] (non-negative floats, walked by their bit patterns), offset so
    that successive binades do not all start on the same mantissa, then count random floats in
    [lo, hi]. */
std::vector<float> samples (float lo, float hi, std::uint32_t stride, int count, unsigned seed)
{
    std::vector<float> xs;
    for (std::uint64_t b = bits (lo); b <= bits (hi); b += stride)
        xs.push_back (fromBits ((std::uint32_t) b));
    xs.push_back (hi);
    std::mt19937 rng (seed);
    std::uniform_int_distribution<std::uint32_t> pattern (bits (lo), bits (hi));
    for (int i = 0; i < count; ++i)
        xs.push_back (fromBits (pattern (rng)));
    return xs;
}

struct ErrorStats
{
    std::int64_t maxUlp = 0;
    std::size_t notNearest = 0; ///< results that differ from the reference at all
    std::size_t count = 0;
    float worst = 0.0f;
};

template <typename Own, typename Reference>
ErrorStats measure (const std::vector<float>& xs, Own own, Reference reference)
{
    ErrorStats s;
    for (const float x : xs)
    {
        const float y = own (x);
        const float r = (float) reference ((double) x);
        const std::int64_t d = ulpDistance (y, r);
        if (d > s.maxUlp)
        {
            s.maxUlp = d;
            s.worst = x;
        }
        s.notNearest += d != 0 ? 1 : 0;
        ++s.count;
    }
    return s;
}

struct RangeCase
{
    const char* what;
    float lo, hi;
    std::uint32_t stride;
};

// The record stage and the preamp drive tanh over a few units; the dense case covers that.
const RangeCase tanhRanges[] = {
    { "all binades up to the largest float", 0.0f, std::numeric_limits<float>::max(), 509 },
    { "signal range [0, 12]", 0.0f, 12.0f, 61 },
    { "around the step to 1", 8.5f, 9.5f, 3 },
};

// Sine arguments: phases in radians up to 2 pi + 1, window positions up to pi; the tested range
// reaches 2^25.
const RangeCase sinRanges[] = {
    { "whole tested range [0, 2^25]", 0.0f, 33554432.0f, 307 },
    { "signal range [0, 2 pi + 1.5]", 0.0f, 7.8f, 131 },
    { "around pi and 2 pi", 3.0f, 6.5f, 7 },
};

TEST (MathsTanh, WithinOneUlpOfRoundedDoubleTanhAndAlmostAlwaysEqual)
{
    for (const RangeCase& c : tanhRanges)
    {
        SCOPED_TRACE (c.what);
        const ErrorStats s = measure (samples (c.lo, c.hi, c.stride, 1 << 20, 11),
                                      [] (float x) { return qv::maths::tanh (x); },
                                      [] (double x) { return std::tanh (x); });
        EXPECT_LE (s.maxUlp, 1) << "at x = " << s.worst;
        EXPECT_LE ((double) s.notNearest, 1e-5 * (double) s.count);
    }
}

TEST (MathsSin, WithinOneUlpOfRoundedDoubleSineAndAlmostAlwaysEqual)
{
    for (const RangeCase& c : sinRanges)
    {
        SCOPED_TRACE (c.what);
        const ErrorStats s = measure (samples (c.lo, c.hi, c.stride, 1 << 20, 12),
                                      [] (float x) { return qv::maths::sin (x); },
                                      [] (double x) { return std::sin (x); });
        EXPECT_LE (s.maxUlp, 1) << "at x = " << s.worst;
        EXPECT_LE ((double) s.notNearest, 1e-5 * (double) s.count);
    }
}

TEST (MathsTanh, ExactlyOddWithSignedZerosUnitLimitsAndNaN)
{
    for (const float x : samples (0.0f, 20.0f, 4099, 1 << 16, 13))
        ASSERT_EQ (bits (qv::maths::tanh (-x)), bits (qv::maths::tanh (x)) ^ 0x80000000u) << x;

    EXPECT_EQ (bits (qv::maths::tanh (0.0f)), bits (0.0f));
    EXPECT_EQ (bits (qv::maths::tanh (-0.0f)), bits (-0.0f));
    // Small arguments, subnormal ones included, come back unchanged.
    for (const float x : { 1e-40f, std::numeric_limits<float>::min(), 1e-20f, 1e-5f })
        EXPECT_EQ (qv::maths::tanh (x), x);

    for (const float x : { 9.02f, 9.5f, 10.0f, 17.3f, 1e6f, 1e30f, std::numeric_limits<float>::max(), kInf })
    {
        EXPECT_EQ (qv::maths::tanh (x), 1.0f) << x;
        EXPECT_EQ (qv::maths::tanh (-x), -1.0f) << x;
    }
    // Just below the step the result is the largest float below 1, as the rounded double says.
    EXPECT_EQ (qv::maths::tanh (8.9f), std::nextafter (1.0f, 0.0f));

    EXPECT_TRUE (std::isnan (qv::maths::tanh (kNaN)));
    EXPECT_TRUE (std::isnan (qv::maths::tanh (-kNaN)));
}

TEST (MathsSin, ExactlyOddWithSignedZerosAndNaNForInfinities)
{
    for (const float x : samples (0.0f, 1e6f, 4099, 1 << 16, 14))
        ASSERT_EQ (bits (qv::maths::sin (-x)), bits (qv::maths::sin (x)) ^ 0x80000000u) << x;

    EXPECT_EQ (bits (qv::maths::sin (0.0f)), bits (0.0f));
    EXPECT_EQ (bits (qv::maths::sin (-0.0f)), bits (-0.0f));
    for (const float x : { 1e-40f, 1e-20f, 1e-5f })
        EXPECT_EQ (qv::maths::sin (x), x);
    // The float nearest pi lies above it; its sine is the small negative remainder.
    EXPECT_EQ (qv::maths::sin (3.14159274f), (float) std::sin ((double) 3.14159274f));
    EXPECT_LT (qv::maths::sin (3.14159274f), 0.0f);
    EXPECT_EQ (qv::maths::sin (1.57079637f), 1.0f);

    EXPECT_TRUE (std::isnan (qv::maths::sin (kInf)));
    EXPECT_TRUE (std::isnan (qv::maths::sin (-kInf)));
    EXPECT_TRUE (std::isnan (qv::maths::sin (kNaN)));

    // Beyond the tested range the value is no longer the sine, but it stays a bounded number.
    for (const float x : { 1e8f, 3e9f, 1e20f, 1e38f, std::numeric_limits<float>::max() })
    {
        const float y = qv::maths::sin (x);
        EXPECT_TRUE (std::isfinite (y) && std::fabs (y) <= 1.0f) << x;
    }
}

TEST (MathsSinCycles, EqualsRoundedDoubleSineOfTwoPiPhase)
{
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the reference is the C library's double sine, exact enough only in GNU libc";
#endif
    // Random phases over a cycle, and runs of adjacent doubles at the zeros and peaks, where the
    // reference's own rounding of 2 pi * phase decides the result.
    std::vector<double> phases;
    std::mt19937_64 rng (15);
    std::uniform_real_distribution<double> cycle (0.0, 1.0);
    for (int i = 0; i < 1 << 21; ++i)
        phases.push_back (cycle (rng));
    for (const double c : { 0.0, 0.25, 0.5, 0.75, 1.0 })
    {
        double up = c, down = c;
        for (int i = 0; i < 20000; ++i)
        {
            phases.push_back (up);
            phases.push_back (down);
            up = std::nextafter (up, 2.0);
            down = std::nextafter (down, -2.0);
        }
    }
    for (double p = 1e-300; p < 1.0; p *= 1.01)
        phases.push_back (p);

    std::size_t notEqual = 0;
    std::int64_t maxUlp = 0;
    for (const double p : phases)
    {
        const float y = qv::maths::sinCycles (p);
        const float r = (float) std::sin (6.283185307179586 * p);
        maxUlp = std::max (maxUlp, ulpDistance (y, r));
        notEqual += y != r ? 1 : 0;
    }
    EXPECT_LE (maxUlp, 1);
    EXPECT_LE ((double) notEqual, 1e-6 * (double) phases.size());

    EXPECT_EQ (bits (qv::maths::sinCycles (0.0)), bits (0.0f));
    EXPECT_EQ (qv::maths::sinCycles (0.5), (float) std::sin (6.283185307179586 * 0.5));
    EXPECT_GT (qv::maths::sinCycles (0.5), 0.0f);
    EXPECT_EQ (qv::maths::sinCycles (0.25), 1.0f);
    EXPECT_EQ (qv::maths::sinCycles (0.75), -1.0f);
}

// The sines of cycles move fractional delay-line reads of hundreds of samples, so the double values
// under the rounding must be far more accurate than a float ulp, or the rounded results would stop
// matching in more than the rare near-tie; the same holds for tanh below the step to 1.
TEST (MathsDouble, UnderlyingDoubleFunctionsWithin1e15Relative)
{
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the reference is the C library's double sine, exact enough only in GNU libc";
#endif
    std::mt19937_64 rng (17);
    std::uniform_real_distribution<double> cycle (0.0, 1.0), drive (-9.0, 9.0);
    double worstSin = 0.0, worstTanh = 0.0;
    for (int i = 0; i < 1 << 20; ++i)
    {
        const double x = 6.283185307179586 * cycle (rng);
        worstSin = std::max (worstSin, std::fabs (qv::maths::detail::sinDouble (x) / std::sin (x) - 1.0));
        const double t = drive (rng);
        const double own = std::copysign (qv::maths::detail::tanhAbs (std::fabs (t)), t);
        worstTanh = std::max (worstTanh, std::fabs (own / std::tanh (t) - 1.0));
    }
    EXPECT_LE (worstSin, 1e-15);
    EXPECT_LE (worstTanh, 1e-15);
}

// Arguments for the lane tests: ordinary values, the limits and the special values in every lane.
std::vector<float> laneArguments()
{
    std::vector<float> xs = samples (0.0f, 40.0f, 100003, 4000, 16);
    for (const float x : std::vector<float> (xs))
        xs.push_back (-x);
    for (const float x : { 0.0f, -0.0f, kInf, -kInf, kNaN, 1e-40f, 9.02f, 3.14159274f, 1e20f, -1e20f })
        xs.push_back (x);
    return xs;
}

bool sameBits (float a, float b) { return bits (a) == bits (b) || (std::isnan (a) && std::isnan (b)); }

TEST (MathsForms, Sse2AndArrayFormsMatchTheScalarFormLaneByLane)
{
    const std::vector<float> xs = laneArguments();
    std::vector<double> phases;
    for (const float x : xs)
        phases.push_back (std::isfinite (x) ? (double) x / 7.0 : (double) x);

    for (int rotate = 0; rotate < 4; ++rotate) // every value in every lane
    {
        SCOPED_TRACE (rotate);
        for (std::size_t i = 0; i + 4 + (std::size_t) rotate <= xs.size(); i += 4)
        {
            const float* x = xs.data() + i + rotate;
            const double* p = phases.data() + i + rotate;
            alignas (16) float t[4], s[4], c[4];
            _mm_store_ps (t, qv::maths::tanh (_mm_loadu_ps (x)));
            _mm_store_ps (s, qv::maths::sin (_mm_loadu_ps (x)));
            _mm_store_ps (c, qv::maths::sinCycles (_mm_loadu_pd (p), _mm_loadu_pd (p + 2)));
            float pair[4];
            qv::maths::sin (x[0], x[1], pair[0], pair[1]);
            qv::maths::sinCycles (p[2], p[3], pair[2], pair[3]);
            for (int lane = 0; lane < 4; ++lane)
            {
                ASSERT_TRUE (sameBits (pair[lane], lane < 2 ? qv::maths::sin (x[lane]) : qv::maths::sinCycles (p[lane])))
                    << "pair form, lane " << lane;
                ASSERT_TRUE (sameBits (t[lane], qv::maths::tanh (x[lane]))) << x[lane];
                ASSERT_TRUE (sameBits (s[lane], qv::maths::sin (x[lane]))) << x[lane];
                ASSERT_TRUE (sameBits (c[lane], qv::maths::sinCycles (p[lane]))) << p[lane];
            }
        }
    }

    // Array forms: lengths that leave a tail, an unaligned start, and in place.
    for (const int n : { 0, 1, 3, 4, 7, 64, 1001 })
    {
        SCOPED_TRACE (n);
        const float* in = xs.data() + 1;
        std::vector<float> t ((size_t) n), s ((size_t) n), c ((size_t) n);
        qv::maths::tanh (in, t.data(), n);
        qv::maths::sin (in, s.data(), n);
        qv::maths::sinCycles (phases.data() + 1, c.data(), n);
        std::vector<float> inPlace (in, in + n);
        qv::maths::sin (inPlace.data(), inPlace.data(), n);
        // The AVX2 forms, where this processor has AVX2.
        std::vector<float> wideS (s), wideC (c);
        if (qv::simd::hasAvx2())
        {
            std::fill (wideS.begin(), wideS.end(), -7.0f);
            std::fill (wideC.begin(), wideC.end(), -7.0f);
            qv::maths::sinWide (in, wideS.data(), n);
            qv::maths::sinCyclesWide (phases.data() + 1, wideC.data(), n);
        }
        for (int i = 0; i < n; ++i)
        {
            ASSERT_TRUE (sameBits (t[(size_t) i], qv::maths::tanh (in[i])));
            ASSERT_TRUE (sameBits (s[(size_t) i], qv::maths::sin (in[i])));
            ASSERT_TRUE (sameBits (inPlace[(size_t) i], s[(size_t) i]));
            ASSERT_TRUE (sameBits (c[(size_t) i], qv::maths::sinCycles (phases[(size_t) i + 1])));
            ASSERT_TRUE (sameBits (wideS[(size_t) i], s[(size_t) i])) << "AVX2 form";
            ASSERT_TRUE (sameBits (wideC[(size_t) i], c[(size_t) i])) << "AVX2 form";
        }
    }
}
} // namespace

#include "reverbs/Maths.h"

namespace qv::maths
{
namespace detail
{
    /** cos x in double precision for |x| <= 2^24: |x| = (k - 1/2) pi + r with |r| <= pi/2, so
        that cos x = sin r, negated for odd k (the low bit of s). */
    double cosDouble (double x)
    {
        const double a = magnitude (x);
        const double s = (a * kInvPi + 0.5) + kRoundMagic;
        const double h = (s - kRoundMagic) - 0.5;
        const double r = ((a - h * kPi1) - h * kPi2) - h * kPi3;
        return fromBits (bits (sinDouble (r)) ^ (bits (s) << 63));
    }

    /** 10^x in double precision for a float x: 2^k (1 + expm1 f) with x ln 10 = k ln 2 + f, the
        product x ln 10 carried in two parts so that f keeps full precision. NaN passes through. */
    double exp10Double (double x)
    {
        x = atMost (atLeast (x, -kExp10Clamp), kExp10Clamp);
        const double s = x * kLog2Of10 + kRoundMagic;
        const double k = s - kRoundMagic;
        const double f = (x * kLn10Hi - k * kLn2Hi) + (x * kLn10Lo - k * kLn2Lo);
        const double p = expm1Reduced (f);
        // 2^k, from the integer in the low bits of s (two's complement for negative k).
        const double scale = fromBits ((bits (s) << 52) + kOneBits);
        return scale * p + scale;
    }
} // namespace detail

float exp10 (float x) { return (float) detail::exp10Double ((double) x); }

void sincos (float x, float& s, float& c)
{
    s = (float) detail::sinDouble ((double) x);
    c = (float) detail::cosDouble ((double) x);
}
} // namespace qv::maths

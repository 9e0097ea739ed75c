#include "reverbs/Plate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "reverbs/Simd.h"

#include "reverbs/Lanes.h"
#include "reverbs/Maths.h"
#include "reverbs/RingAllpass.h"

namespace qv
{
namespace
{
constexpr float kDesignRate = 29761.0f;
/** Sum of the eight tank lengths at the design rate: one full pass through the figure eight. */
constexpr float kTankLoop = 21589.0f;
/** The share of the way to a new size the size moves each sample. */
constexpr float kGlide = 0.0008f;
/** The right half's modulation runs slower by this factor, so that the two never move in step. */
constexpr float kRightRate = 0.83f;

/** Lengths at the design rate, and the input diffusers' gains as shares of the diffusion. */
constexpr float kInputLength[4] { 142.0f, 107.0f, 379.0f, 277.0f };
constexpr float kInputGain[4] { 0.75f, 0.75f, 0.625f, 0.625f };

struct HalfLengths
{
    float ap, delay, ap2, delay2;
};
constexpr HalfLengths kHalf[2] { { 672.0f, 4453.0f, 1800.0f, 3720.0f }, { 908.0f, 4217.0f, 2656.0f, 3163.0f } };
constexpr float kModulatedGain = -0.7f;
constexpr float kSecondGain = 0.5f;

/** The published output taps of each side, in the order they are summed. */
constexpr float kOutTap[2][7] { { 266.0f, 2974.0f, 1913.0f, 1996.0f, 1990.0f, 187.0f, 1066.0f },
                                { 353.0f, 3627.0f, 1228.0f, 2673.0f, 2111.0f, 335.0f, 121.0f } };
constexpr float kOutGain = 0.6f;

/** The ring and sign of each output tap, the same for both sides: the other half's first delay
    (twice), second allpass and second delay, then the side's own half's first delay, second
    allpass and second delay. */
enum class Tapped
{
    firstDelay,
    secondAllpass,
    secondDelay
};
struct OutputTap
{
    bool otherHalf;
    Tapped ring;
    bool subtracted;
};
constexpr OutputTap kOutRing[7] { { true, Tapped::firstDelay, false },    { true, Tapped::firstDelay, false },
                                  { true, Tapped::secondAllpass, true },  { true, Tapped::secondDelay, false },
                                  { false, Tapped::firstDelay, true },    { false, Tapped::secondAllpass, true },
                                  { false, Tapped::secondDelay, true } };

const Ring& outputRing (const Plate& plate, int side, int k)
{
    const OutputTap t = kOutRing[k];
    const int half = t.otherHalf ? 1 - side : side;
    if (t.ring == Tapped::secondAllpass)
        return plate.tankAp[half][1];
    return plate.tankDelay[half][t.ring == Tapped::firstDelay ? 0 : 1];
}

/** An integer tap length at size factor sc: never shorter than one sample. */
inline int32_t tapAt (float length, float sc) { return std::max ((int) (length * sc), 1); }

/** count pushes of v[0], v[1], ... (count at most the ring's length). */
inline void pushRun (Ring& r, const float* v, int count)
{
    const int32_t w = r.writeIndex;
    const int first = std::min (count, r.mask + 1 - w);
    std::copy (v, v + first, r.buffer.data() + w);
    std::copy (v + first, v + count, r.buffer.data());
    r.writeIndex = (w + count) & r.mask;
}

/** The first count lanes of v pushed, in order. */
inline void pushLanes (Ring& r, __m128 v, int count)
{
    const int32_t w = r.writeIndex;
    if (count == 4 && w <= r.mask - 3)
    {
        _mm_storeu_ps (r.buffer.data() + w, v);
        r.writeIndex = (w + 4) & r.mask;
        return;
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, v);
    for (int j = 0; j < count; ++j)
        r.push (lanes[j]);
}

/** The number of values in whole groups of four that hold count values. */
inline int padded (int count) { return (count + 3) & ~3; }

/** The ring slots s, s + 1, ... (wrapping) as one array long enough for count values rounded up
    to whole groups of four: the ring itself where they lie in order, else a copy in scratch. */
inline const float* slots (const Ring& r, int32_t s, int count, float* scratch)
{
    if (s + padded (count) <= r.mask + 1)
        return r.buffer.data() + s;
    for (int k = 0; k < padded (count); ++k)
        scratch[k] = r.buffer[(size_t) ((s + k) & r.mask)];
    return scratch;
}

/** What an integer tap of the given length reads for count successive samples, sample k at size
    factor sc[k] and with the write position at from + k, as one array of whole groups of four: the
    ring itself where the tap stands still over them (the scale moves only one way, so the first
    and last samples tell) and its slots lie in order, else a copy in scratch. */
inline const float* tapRun (const Ring& r, int32_t from, float length, const float* sc, int count, float* scratch)
{
    const int32_t first = tapAt (length, sc[0]);
    if (first == tapAt (length, sc[count - 1]))
        return slots (r, (from - first) & r.mask, count, scratch);
    for (int k = 0; k < count; ++k)
        scratch[k] = r.buffer[(size_t) ((from + k - tapAt (length, sc[k])) & r.mask)];
    std::fill (scratch + count, scratch + padded (count), 0.0f);
    return scratch;
}

/** tapRun from the next push on, copied to out[0 .. count). */
inline void copyTaps (const Ring& r, float length, const float* sc, int count, float* out)
{
    if (count <= 0)
        return;
    alignas (16) float scratch[Plate::kMaxBlock];
    const float* run = tapRun (r, r.writeIndex + 1, length, sc, count, scratch);
    std::copy (run, run + count, out);
}

/** Schroeder allpass over in[0 .. n) into out (which may be in), sample k reading the ring at
    position p[k] before its push: ringAllpass sample by sample, four samples at a time, which
    gives the same bits where every read reaches at least four samples back. in and p hold whole
    groups of four. */
inline void allpassRun (Ring& ring, const float* p, float g, const float* in, float* out, int n)
{
    const __m128 gain = _mm_set1_ps (g);
    for (int k = 0; k < n; k += 4)
    {
        const __m128 y = readSuccessive (ring, ring.writeIndex, _mm_load_ps (p + k));
        const __m128 v = _mm_add_ps (_mm_load_ps (in + k), _mm_mul_ps (gain, y));
        _mm_store_ps (out + k, _mm_sub_ps (y, _mm_mul_ps (gain, v)));
        pushLanes (ring, v, std::min (n - k, 4));
    }
}

/** allpassRun for an allpass of the given length at the size factors sc, x in place. Where the
    size stands still over the block (the scale moves only one way, so the first and last samples
    tell), every read is at the same position, which ringAllpassBlock reads faster. */
inline void sizedAllpass (Ring& ring, float length, const float* sc, float g, float* x, int n)
{
    if (sc[0] == sc[n - 1])
    {
        const float p = std::min (std::max (length * sc[0], 1.0f), (float) (ring.mask - 3));
        const int32_t whole = (int32_t) p;
        ringAllpassBlock (ring, whole, p - (float) whole, g, x, n);
        return;
    }
    alignas (16) float position[Plate::kMaxBlock];
    const __m128 l = _mm_set1_ps (length);
    for (int k = 0; k < padded (n); k += 4)
        _mm_store_ps (position + k, _mm_mul_ps (l, _mm_load_ps (sc + k)));
    allpassRun (ring, position, g, x, x, n);
}
} // namespace

/** What one block's stages hand each other, every array in whole groups of four. */
struct Plate::Block
{
    alignas (16) float scale[kMaxBlock];      ///< the size factor of each sample
    alignas (16) float diffused[kMaxBlock];   ///< the input, low-passed, then through the diffusers
    alignas (16) double phase[2][kMaxBlock];  ///< each half's modulation phase
    alignas (16) float feed[2][kMaxBlock];    ///< each half's input from the other half
    alignas (16) float tapped[2][kMaxBlock];  ///< each half's first delay at its tap
    alignas (16) float damped[2][kMaxBlock];  ///< tapped after the damping and the decay gain
};

void Plate::prepare (double sampleRate)
{
    const float newFs = (float) sampleRate;

    // Keep the size last set but express it for the new rate, and start there instead of gliding:
    // the rings below are sized for the new rate, and a factor left over from a higher rate would
    // put the taps past their rings until the glide caught up.
    const float rateRatio = newFs / fs;
    targetScale = targetScale * rateRatio;
    excursion = excursion * rateRatio;
    scale = targetScale;
    fs = newFs;

    // Largest size factor (1.6) with margin.
    const float c = (fs / kDesignRate) * 1.7f;
    const auto size = [c] (float length, int pad) { return (int) (length * c) + pad; };

    memory.begin();
    for (int j = 0; j < 4; ++j)
        memory.place (inputAp[j], size (kInputLength[j], 76));
    for (int h = 0; h < 2; ++h)
    {
        // The modulated allpasses get extra room for their excursion.
        memory.place (tankAp[h][0], size (kHalf[h].ap, 132));
        memory.place (tankAp[h][1], size (kHalf[h].ap2, 76));
        memory.place (tankDelay[h][0], size (kHalf[h].delay, 12));
        memory.place (tankDelay[h][1], size (kHalf[h].delay2, 12));
    }
    // The rings have new lengths: work the longest block out afresh.
    limit.scale = std::numeric_limits<float>::quiet_NaN();

    reset();
}

void Plate::reset()
{
    for (Ring& r : inputAp)
        r.clear();
    for (int h = 0; h < 2; ++h)
    {
        tankAp[h][0].clear();
        tankAp[h][1].clear();
        tankDelay[h][0].clear();
        tankDelay[h][1].clear();
        damping[h].state = 0.0f;
        tankOut[h] = 0.0f;
    }
    bandwidthState = 0.0f;
}

void Plate::set (const AlgoParams& p)
{
    frozen = p.freeze;
    targetScale = (p.size + 0.6f) * (fs / kDesignRate);

    if (frozen)
        decayGain = 1.0f;
    else
        // The multiplier acts twice per half, four times per pass through the loop.
        decayGain = std::min (maths::exp10 (((kTankLoop * targetScale / fs) * 0.25f * -3.0f)
                                        / p.decaySeconds),
                              0.9995f);

    const float top = 0.49f * fs;
    const float fc = frozen ? top : std::min (std::max (p.dampHz, 10.0f), top);
    damping[0].setCutoff (fc, fs);
    damping[1].setCutoff (fc, fs);

    inputDiffusion = 0.45f + 0.55f * p.shapeA;
    // The input low-pass coefficient is given per sample at 48 kHz; other rates take the
    // coefficient with the same corner frequency.
    const float bandwidthAt48k = 0.25f + 0.7495f * p.shapeB;
    bandwidth = (float) (1.0 - std::pow (1.0 - (double) bandwidthAt48k, 48000.0 / (double) fs));
    excursion = (2.0f * p.modDepth + 0.3f) * targetScale * 16.0f;
    modRateHz = p.modRateHz;
}

float Plate::glided (float sc) const { return sc + (targetScale - sc) * kGlide; }

double Plate::phaseStep (int half) const
{
    return half == 0 ? (double) (modRateHz / fs) : (double) ((kRightRate * modRateHz) / fs);
}

void Plate::idle (int numSamples)
{
    // Silence into a cleared plate stays exactly zero everywhere: only the size glide, the
    // modulation and the write positions move on. Once the glide has stopped moving, it never
    // moves again.
    bool gliding = true;
    for (int n = 0; n < numSamples; ++n)
    {
        if (gliding)
        {
            const float next = glided (scale);
            gliding = next != scale;
            scale = next;
        }
        for (int h = 0; h < 2; ++h)
            stepPhase (lfoPhase[h], phaseStep (h));
    }

    for (Ring& r : inputAp)
        r.skip (numSamples);
    for (int h = 0; h < 2; ++h)
        for (int j = 0; j < 2; ++j)
        {
            tankAp[h][j].skip (numSamples);
            tankDelay[h][j].skip (numSamples);
        }
}

int Plate::blockLimit (float sc) const
{
    const auto tap = [sc] (float length) { return tapAt (length, sc); };
    // Every allpass runs four samples at a time, exact only where each read reaches at least four
    // samples back: its newer neighbour, one sample nearer than the read's integer part.
    const auto reachesFour = [] (const Ring& r, float position) {
        return std::min (std::max (position, 1.0f), (float) (r.mask - 3)) >= 5.0f;
    };
    for (int j = 0; j < 4; ++j)
        if (! reachesFour (inputAp[j], kInputLength[j] * sc))
            return 1;
    for (int h = 0; h < 2; ++h)
    {
        // The sine lies in [-1, 1], so a modulated read is never shorter than its unmodulated
        // length plus two (plus twice the excursion, were it negative); one sample less is
        // counted for the roundings of the sum.
        const float lowest = kHalf[h].ap * sc + 2.0f * std::min (excursion, 0.0f) + 1.0f;
        if (! reachesFour (tankAp[h][0], lowest) || ! reachesFour (tankAp[h][1], kHalf[h].ap2 * sc))
            return 1;
    }

    // Read before the block's pushes, so from before the block: the first delays' taps and the
    // cross-feeds (each tap reads what was pushed tap - 1 samples before; the left half takes the
    // right half's output of the sample before, one more).
    int longest = kMaxBlock;
    longest = std::min (longest, tap (kHalf[1].delay2));
    longest = std::min (longest, tap (kHalf[0].delay2) - 1);
    longest = std::min (longest, tap (kHalf[0].delay) - 1);
    longest = std::min (longest, tap (kHalf[1].delay) - 1);

    // Those taps must reach no further back than the ring holds.
    for (int h = 0; h < 2; ++h)
        for (int j = 0; j < 2; ++j)
            if (tap (j == 0 ? kHalf[h].delay : kHalf[h].delay2) > tankDelay[h][j].mask + 1)
                return 1;

    // The output taps are read after all of the block's pushes into their rings: what the first
    // sample of the block reads must not have been overwritten by the last one.
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 7; ++k)
            longest = std::min (longest, outputRing (*this, side, k).mask + 2 - tap (kOutTap[side][k]));

    return std::max (longest, 1);
}

int Plate::maxBlock() const
{
    // The scales of the next block lie between the present one and the target, and each bound of
    // blockLimit moves one way with the scale: the tighter of the two ends holds for all.
    if (limit.scale != scale || limit.targetScale != targetScale || limit.excursion != excursion)
        limit = { scale, targetScale, excursion, std::min (blockLimit (scale), blockLimit (targetScale)) };
    return limit.length;
}

void Plate::saveClocks() { blockStart = { scale, { lfoPhase[0], lfoPhase[1] } }; }

void Plate::restoreClocks()
{
    scale = blockStart.scale;
    lfoPhase[0] = blockStart.lfoPhase[0];
    lfoPhase[1] = blockStart.lfoPhase[1];
}

void Plate::render (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    Block block;
    glide (block, numSamples);
    takeFromBefore (block, numSamples);
    runRecursions (inL, inR, block, numSamples);
    diffuseInput (block, numSamples);
    for (int h = 0; h < 2; ++h)
        runHalf (h, block, numSamples);
    sumOutputTaps (block, outL, outR, numSamples);
}

void Plate::glide (Block& block, int n)
{
    // Still, the size stays where it is for good.
    if (glided (scale) == scale)
        std::fill (block.scale, block.scale + padded (n), scale);
    else
    {
        for (int k = 0; k < n; ++k)
            block.scale[k] = scale = glided (scale);
        std::fill (block.scale + n, block.scale + padded (n), scale);
    }
}

void Plate::takeFromBefore (Block& block, int n) const
{
    // The left half takes the right half's output of the sample before, the right half the left
    // half's of the same sample; these and the first delays' taps lie in the rings already (see
    // blockLimit).
    block.feed[0][0] = tankOut[1];
    copyTaps (tankDelay[1][1], kHalf[1].delay2, block.scale, n - 1, block.feed[0] + 1);
    copyTaps (tankDelay[0][1], kHalf[0].delay2, block.scale, n, block.feed[1]);
    for (float* feed : block.feed)
        std::fill (feed + n, feed + padded (n), 0.0f);
    for (int h = 0; h < 2; ++h)
        copyTaps (tankDelay[h][0], kHalf[h].delay, block.scale, n, block.tapped[h]);
}

void Plate::runRecursions (const float* inL, const float* inR, Block& block, int n)
{
    // The one-sample recursions: the input's bandwidth low-pass, both damping low-passes and the
    // modulation phases (in double). Independent of each other, they share one loop so that
    // their latencies overlap.
    const bool mute = frozen;
    const float g = decayGain;
    const double step0 = phaseStep (0);
    const double step1 = phaseStep (1);
    OnePole input { bandwidthState, bandwidth };
    OnePole left = damping[0];
    OnePole right = damping[1];
    double p0 = lfoPhase[0];
    double p1 = lfoPhase[1];
    for (int k = 0; k < n; ++k)
    {
        block.diffused[k] = input.process (mute ? 0.0f : (inL[k] + inR[k]) * 0.5f);
        block.damped[0][k] = left.process (block.tapped[0][k]) * g;
        block.damped[1][k] = right.process (block.tapped[1][k]) * g;
        stepPhase (p0, step0);
        stepPhase (p1, step1);
        block.phase[0][k] = p0;
        block.phase[1][k] = p1;
    }
    bandwidthState = input.state;
    damping[0] = left;
    damping[1] = right;
    lfoPhase[0] = p0;
    lfoPhase[1] = p1;
    for (int k = n; k < padded (n); ++k)
    {
        block.diffused[k] = 0.0f;
        block.damped[0][k] = block.damped[1][k] = 0.0f;
        block.phase[0][k] = block.phase[1][k] = 0.0;
    }
}

void Plate::diffuseInput (Block& block, int n)
{
    for (int j = 0; j < 4; ++j)
        sizedAllpass (inputAp[j], kInputLength[j], block.scale, kInputGain[j] * inputDiffusion, block.diffused, n);
}

void Plate::runHalf (int h, const Block& block, int n)
{
    alignas (16) float lfo[kMaxBlock];
    alignas (16) float position[kMaxBlock];
    alignas (16) float entering[kMaxBlock];
    alignas (16) float leaving[kMaxBlock];
    maths::sinCycles (block.phase[h], lfo, padded (n));

    // The modulated allpass, read at its length plus the sine's excursion (centred one excursion
    // and two samples further back), into the first delay.
    const __m128 length = _mm_set1_ps (kHalf[h].ap);
    const __m128 exc = _mm_set1_ps (excursion);
    const __m128 decay = _mm_set1_ps (decayGain);
    for (int k = 0; k < padded (n); k += 4)
    {
        const __m128 unmodulated = _mm_mul_ps (length, _mm_load_ps (block.scale + k));
        const __m128 p = _mm_add_ps (_mm_add_ps (_mm_add_ps (unmodulated, _mm_mul_ps (_mm_load_ps (lfo + k), exc)), exc),
                                     _mm_set1_ps (2.0f));
        _mm_store_ps (position + k, p);
        _mm_store_ps (entering + k,
                      _mm_add_ps (_mm_load_ps (block.diffused + k), _mm_mul_ps (decay, _mm_load_ps (block.feed[h] + k))));
    }
    allpassRun (tankAp[h][0], position, kModulatedGain, entering, leaving, n);
    pushRun (tankDelay[h][0], leaving, n);

    // The second allpass, fed by the damped first delay, into the second delay, whose tap is the
    // half's output.
    std::copy (block.damped[h], block.damped[h] + padded (n), leaving);
    sizedAllpass (tankAp[h][1], kHalf[h].ap2, block.scale, kSecondGain, leaving, n);
    pushRun (tankDelay[h][1], leaving, n);
    tankOut[h] = tankDelay[h][1].tap (tapAt (kHalf[h].delay2, block.scale[n - 1]));
}

void Plate::sumOutputTaps (const Block& block, float* outL, float* outR, int n) const
{
    alignas (16) float scratch[7][kMaxBlock];
    float* const outs[2] { outL, outR };
    for (int side = 0; side < 2; ++side)
    {
        // Read after the block's pushes: sample k's write position lies n - 1 - k samples back.
        const float* run[7];
        for (int j = 0; j < 7; ++j)
        {
            const Ring& r = outputRing (*this, side, j);
            run[j] = tapRun (r, r.writeIndex - n + 1, kOutTap[side][j], block.scale, n, scratch[j]);
        }
        float* o = outs[side];
        for (int k = 0; k < n; k += 4)
        {
            __m128 sum = _mm_loadu_ps (run[0] + k);
            for (int j = 1; j < 7; ++j)
            {
                const __m128 x = _mm_loadu_ps (run[j] + k);
                sum = kOutRing[j].subtracted ? _mm_sub_ps (sum, x) : _mm_add_ps (sum, x);
            }
            alignas (16) float y[4];
            _mm_store_ps (y, _mm_mul_ps (_mm_set1_ps (kOutGain), sum));
            std::copy (y, y + std::min (n - k, 4), o + k);
        }
    }
}
} // namespace qv

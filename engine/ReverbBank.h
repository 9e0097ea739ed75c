#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <memory>

#include <emmintrin.h>

#include "engine/AlgorithmSlots.h"
#include "engine/ReverbPresets.h"
#include "engine/SpringTank.h"
#include "reverbs/Algorithm.h"
#include "reverbs/AlgorithmFactory.h"
#include "reverbs/Biquad.h"
#include "reverbs/OnePole.h"
#include "reverbs/Ring.h"
#include "reverbs/SoftClip.h"

// Whether a reverb section that is neither fed nor heard and has rung out stops computing (1, the
// default) or runs on regardless (0, for reference builds in tests).
#ifndef TW_SKIP_SILENCE
#define TW_SKIP_SILENCE 1
#endif

namespace tw
{
/** The reverb section: turns the mono send into stereo through one of the thirty reverb types of
    kRevPresets, either the spring tank or one of the ten algorithms, each configured with its row.

    A predelay precedes every type. Algorithm types are followed by an output trim, low-cut,
    high-cut, tilt, width and soft clip; a non-finite algorithm sample resets the algorithm, clears
    those filters and comes out as silence. Changing to a row of another algorithm (the tank counts
    as one) fades linearly over 60 ms from the outgoing type, which is fed silence meanwhile; a row
    of the same algorithm takes over at once, its state running on.

    The ten algorithms are created once, in index order, by the factory given to the constructor
    (the library's own by default; tests hand in instrumented ones) and are never replaced. All
    are prepared, but only the running ones (the current type's and, during a fade, the outgoing
    type's) hold memory for their rings: two slots of AlgorithmSlots, bound to an algorithm when it
    becomes current, right before the reset that change gives it.

    Tank must offer prepare (float sample rate), reset (), processSample (float) -> float and,
    for processBlock, processBlock (const float*, float*, int), idle (int samples) and
    peakLevel () -> float; the tank row uses only the row's level and predelay.
    Units: sample rate in Hz, samples as linear amplitude.

    Silence skip (processBlock, when TW_SKIP_SILENCE is nonzero): a section whose block is neither
    fed (every send sample exactly 0) nor heard stops computing once it has rung out, which means
    all of:
    - no fade between types is under way;
    - the send has been 0 for at least the predelay ring's length, so the ring holds only zeros;
    - the tank row: the tank's peakLevel is below kQuietLevel (1e-6, -120 dBFS);
    - an algorithm row: the send has been 0 for at least the predelay ring's length plus the
      row's ring-out time, three times its longest decay time (the low band's included, never
      under 2 s) plus 5 s for the rings that some algorithms read seconds later (reverse
      segments, grain sources, shimmer), and the section's output has stayed below kQuietLevel
      for the last 5 s. The time rule holds also
      where the output cannot show the state (a closed gate hides a ringing network), since every
      algorithm's network falls by 60 dB per decay time once it is no longer fed.
    With denormals flushed the state never reaches exact zero, hence the threshold. On entering the
    skip the current type's signal (tank, or the algorithm's clearSignal, which keeps clocks such as
    reverse segments and grain schedules running), the predelay and the output filters are cleared
    once; then each block only moves on what runs regardless of the signal (positions, modulation
    phases and generators through the tank's and the algorithm's idle, and a fade under way) and
    outputs silence, until the section is fed or heard again.

    - constructor: allocates (creates the algorithms, which size nothing yet).
    - prepare (sample rate): allocates; sizes and clears everything and re-applies the requested
      type afresh, ending any fade.
    - setType, runType, processSample, processBlock, currentType, outgoingType, memorySlots,
      isSkipping: real-time safe. */
template <class Tank>
class BasicReverbBank
{
public:
    using AlgorithmFactory = std::function<std::unique_ptr<qv::Algorithm> (int)>;

    /** Output trim per algorithm index, evening out the loudness of the algorithms. */
    static constexpr std::array<float, qv::kNumAlgorithms> kAlgoTrim {
        0.81f, 1.39f, 1.04f, 0.94f, 1.60f, 1.69f, 1.67f, 0.76f, 2.08f, 1.63f
    };

    /** Level below which a section's state counts as rung out (-120 dBFS). */
    static constexpr float kQuietLevel = 1.0e-6f;

    explicit BasicReverbBank (const AlgorithmFactory& factory = qv::makeAlgorithm)
    {
        std::array<qv::MemoryPlan*, qv::kNumAlgorithms> plans {};
        for (int i = 0; i < qv::kNumAlgorithms; ++i)
        {
            algos[(size_t) i] = factory (i);
            plans[(size_t) i] = &algos[(size_t) i]->memoryPlan();
        }
        slots.adopt (plans);
    }

    BasicReverbBank (const BasicReverbBank&) = delete;
    BasicReverbBank& operator= (const BasicReverbBank&) = delete;

    void prepare (float sampleRate)
    {
        fs = sampleRate;
        tank.prepare (sampleRate);
        for (auto& algo : algos)
            algo->prepare ((double) sampleRate);
        slots.prepare();

        predelay.allocate ((int) (fs * 0.25f) + 12);
        clearFilterStates();
        xfadeSamples = std::max ((int) (fs * 0.06f), 1);

        type = -1;
        prevType = -2;
        xfadeCount = 0;
        // Everything is clear: nothing has been fed and nothing rings.
        skipping = false;
        unfedSamples = kLongAgo;
        quietSamples = kLongAgo;
        setType (requestedType);
    }

    /** Selects a reverb type (clamped to 0..29); an unchanged type costs one comparison. */
    void setType (int n)
    {
        const int t = std::clamp (n, 0, kNumReverbTypes - 1);
        if (t == type)
            return;

        const RevPreset& row = kRevPresets[(size_t) t];
        bool sameAlgorithm = false;
        if (type >= 0)
        {
            if (kRevPresets[(size_t) type].algo == row.algo)
            {
                sameAlgorithm = true;
            }
            else
            {
                prevType = type; // a fade already running is cut off here
                xfadeCount = 0;
            }
        }

        type = requestedType = t;
        predelaySamples = std::max (row.predelayMs * 0.001f * fs, 1.0f);
        if (row.algo < 0)
        {
            // The tank keeps its own predelay and starts clean, so it sounds the same whichever
            // type came before it.
            if (! sameAlgorithm)
                tank.reset();
            return;
        }

        qv::Algorithm& algo = *algos[(size_t) row.algo];
        if (! sameAlgorithm)
        {
            // Its memory: a slot the type fading out (if an algorithm) does not run in.
            slots.bind (row.algo, prevType >= 0 ? kRevPresets[(size_t) prevType].algo : -1);
            algo.reset();
        }

        qv::AlgoParams p;
        p.decaySeconds = 0.2f * std::pow (150.0f, clamp01 (row.decay));
        p.size = row.size;
        p.dampHz = 1200.0f * std::pow (15.0f, clamp01 (row.damp));
        const float b = std::max (row.bass, 0.0f);
        p.bassMult = b >= 1.0f ? std::pow (2.0f, 1.3f) : std::pow (2.0f, (b - 0.5f) * 2.6f);
        p.modDepth = row.modDepth;
        const float q = std::max (row.modRate, 0.0f);
        p.modRateHz = q >= 1.0f ? 4.0f : 0.25f * std::pow (2.0f, 4.0f * q);
        p.shapeA = row.shapeA;
        p.shapeB = row.shapeB;
        p.freeze = false;
        algo.set (p);

        algoGain = std::pow (std::max (p.decaySeconds / 3.0f, 1.0f), -0.35f);
        const float longestDecay = std::max (p.decaySeconds * std::max (p.bassMult, 1.0f), 2.0f);
        ringOutSamples = samplesFor (3.0f * longestDecay + kHoldSeconds);

        const float fL = std::min (std::max (row.lowCutHz, 10.0f), 0.45f * fs);
        const float fH = std::min (std::max (row.highCutHz, 10.0f), 0.45f * fs);
        const float fT = std::min (800.0f, 0.49f * fs);
        for (int c = 0; c < 2; ++c)
        {
            lowCut[c].setHighPass (fL, 0.707f, fs);
            highCut[c].setLowPass (fH, 0.707f, fs);
            tiltLow[c].setCutoff (fT, fs);
        }
    }

    /** One mono sample through one type, without the predelay. */
    void runType (int t, float in, float& l, float& r)
    {
        const RevPreset& row = kRevPresets[(size_t) t];
        if (row.algo < 0)
        {
            l = r = tank.processSample (in) * row.level;
            return;
        }

        const int a = row.algo;
        float v[2] = { 0.0f, 0.0f };
        algos[(size_t) a]->process (in, in, v[0], v[1]);

        const float g = kAlgoTrim[(size_t) a] * algoGain * row.level;
        const bool tilted = std::abs (row.tilt) > 0.001f;
        const float h = row.tilt * 0.5f;
        for (int c = 0; c < 2; ++c)
        {
            v[c] = v[c] * g;
            v[c] = highCut[c].process (lowCut[c].process (v[c]));
            if (tilted)
            {
                const float low = tiltLow[c].process (v[c]);
                v[c] = (1.0f - h) * low + (1.0f + h) * (v[c] - low);
            }
        }

        const float mid = (v[0] + v[1]) * 0.5f;
        const float side = (v[0] - v[1]) * 0.5f * row.width;
        l = qv::softClip (mid + side);
        r = qv::softClip (mid - side);

        if (! std::isfinite (l) || ! std::isfinite (r))
        {
            algos[(size_t) a]->reset();
            clearFilterStates();
            l = r = 0.0f;
        }
    }

    /** One sample of the whole section: predelay, current type and, after a change of algorithm,
        the fade from the outgoing type. */
    void processSample (float send, float& l, float& r)
    {
#if TW_SKIP_SILENCE
        countSend (send);
#endif
        predelay.push (send);
        const float delayed = predelay.read (predelaySamples);
        runType (type, delayed, l, r);

        if (prevType >= 0)
        {
            float pl = 0.0f, pr = 0.0f;
            runType (prevType, 0.0f, pl, pr);
            const float gOld = 1.0f - (float) xfadeCount / (float) xfadeSamples;
            const float gNew = 1.0f - gOld;
            l = l * gNew + pl * gOld;
            r = r * gNew + pr * gOld;
            if (++xfadeCount >= xfadeSamples)
                prevType = -2;
        }
#if TW_SKIP_SILENCE
        countOutput (l, r);
#endif
    }

    /** numSamples samples of the whole section, as processSample one after another; heard tells
        whether the output is used. A section that is neither fed nor heard and has rung out is
        skipped (see above) and outputs zeros. */
    void processBlock (const float* send, float* l, float* r, int numSamples, bool heard)
    {
#if TW_SKIP_SILENCE
        // Every sample's magnitude bits together, without an early exit, so the loop vectorises.
        uint32_t magnitudes = 0u;
        for (int i = 0; i < numSamples; ++i)
            magnitudes |= std::bit_cast<uint32_t> (send[i]) & 0x7fffffffu;
        const bool fed = magnitudes != 0u;

        if (fed || heard)
        {
            skipping = false;
        }
        else
        {
            if (! skipping && hasRungOut())
                startSkipping();
            if (skipping)
            {
                moveOnSilently (numSamples);
                std::fill (l, l + std::max (numSamples, 0), 0.0f);
                std::fill (r, r + std::max (numSamples, 0), 0.0f);
                return;
            }
        }
#else
        (void) heard;
#endif
        if (prevType < 0 && type >= 0 && kRevPresets[(size_t) type].algo < 0)
        {
            runTankBlock (send, l, r, numSamples);
            return;
        }
        if (prevType < 0 && type >= 0)
        {
            if (std::abs (kRevPresets[(size_t) type].tilt) > 0.001f)
                runAlgorithmBlock<true> (send, l, r, numSamples);
            else
                runAlgorithmBlock<false> (send, l, r, numSamples);
            return;
        }
        for (int i = 0; i < numSamples; ++i)
            processSample (send[i], l[i], r[i]);
    }

    /** Whether the last processBlock skipped the section. */
    bool isSkipping() const { return skipping; }

    /** The type being heard, -1 before prepare. */
    int currentType() const { return type; }

    /** The type fading out, -1 when no fade is under way. */
    int outgoingType() const { return std::max (prevType, -1); }

    /** Which algorithm runs in which slot. */
    const AlgorithmSlots& memorySlots() const { return slots; }

private:
    static float clamp01 (float x) { return std::min (std::max (x, 0.0f), 1.0f); }

    /** Anything but +0 or -0 feeds the section, a NaN too. */
    static bool isFed (float v) { return (std::bit_cast<uint32_t> (v) & 0x7fffffffu) != 0u; }

    /** Counts a send sample towards the time the section has gone unfed. */
    void countSend (float send) { unfedSamples = isFed (send) ? 0 : std::min (unfedSamples + 1, kLongAgo); }

    /** Counts an output pair towards the time the section has stayed below kQuietLevel. */
    void countOutput (float l, float r)
    {
        const bool loud = ! (std::abs (l) < kQuietLevel && std::abs (r) < kQuietLevel);
        quietSamples = loud ? 0 : std::min (quietSamples + 1, kLongAgo);
    }

    /** The most samples the block paths take at a time. */
    static constexpr int kMaxPiece = 256;

    /** Counters saturate here, some twelve hours at 48 kHz. */
    static constexpr int kLongAgo = 1 << 30;
    /** Longest time an algorithm holds sound in a ring before it reads it (Mirror's reverse
        segments, 4.4 s), with margin. */
    static constexpr float kHoldSeconds = 5.0f;

    int samplesFor (float seconds) const
    {
        return (int) std::min (seconds * fs, (float) kLongAgo);
    }

    bool hasRungOut() const
    {
        if (prevType >= 0 || type < 0 || unfedSamples < (int) predelay.buffer.size())
            return false;
        if (kRevPresets[(size_t) type].algo < 0)
            return tank.peakLevel() < kQuietLevel;
        // Counted from the send, so the predelay's length is added: the algorithm may have been
        // fed that much later.
        return unfedSamples - (int) predelay.buffer.size() >= ringOutSamples
               && quietSamples >= samplesFor (kHoldSeconds);
    }

    void startSkipping()
    {
        const int a = kRevPresets[(size_t) type].algo;
        if (a < 0)
            tank.reset();
        else
            algos[(size_t) a]->clearSignal();
        predelay.clear();
        clearFilterStates();
        skipping = true;
    }

    /** Moves a skipped section on by numSamples of silence: the current type, the predelay's
        position and a fade under way (the outgoing type was cleared when the skip began or, after
        a change of algorithm, is the type that was then skipped). */
    void moveOnSilently (int numSamples)
    {
        if (numSamples <= 0)
            return;
        idleType (type, numSamples);
        if (prevType >= 0)
        {
            const int n = std::min (numSamples, xfadeSamples - xfadeCount);
            idleType (prevType, n);
            xfadeCount += n;
            if (xfadeCount >= xfadeSamples)
                prevType = -2;
        }
        predelay.skip (numSamples);
        unfedSamples = (int) std::min ((int64_t) unfedSamples + numSamples, (int64_t) kLongAgo);
        quietSamples = (int) std::min ((int64_t) quietSamples + numSamples, (int64_t) kLongAgo);
    }

    /** The predelay of processSample for m (at most kMaxPiece) send samples: counts them, pushes
        them and gives each sample's read. Where the ring is long enough that the later pushes
        cannot reach what an earlier read needs, all are pushed first and read four at a time. */
    void delayPiece (const float* send, float* delayed, int m)
    {
#if TW_SKIP_SILENCE
        for (int k = 0; k < m; ++k)
            countSend (send[k]);
#endif
        if (predelaySamples + (float) (kMaxPiece + 4) <= (float) predelay.mask)
        {
            for (int k = 0; k < m; ++k)
                predelay.push (send[k]);
            predelay.readTrailing (predelaySamples, delayed, m);
            return;
        }
        for (int k = 0; k < m; ++k)
        {
            predelay.push (send[k]);
            delayed[k] = predelay.read (predelaySamples);
        }
    }

    /** processSample over a block for the tank row without a fade, the tank taking its samples
        a block at a time. */
    void runTankBlock (const float* send, float* l, float* r, int numSamples)
    {
        constexpr int kPiece = kMaxPiece;
        const float level = kRevPresets[(size_t) type].level;
        for (int start = 0; start < numSamples; start += kPiece)
        {
            const int m = std::min (kPiece, numSamples - start);
            float delayed[kPiece], wet[kPiece];
            delayPiece (send + start, delayed, m);
            tank.processBlock (delayed, wet, m);
            for (int k = 0; k < m; ++k)
            {
                const float v = wet[k] * level;
                l[start + k] = v;
                r[start + k] = v;
#if TW_SKIP_SILENCE
                countOutput (v, v);
#endif
            }
        }
    }

    /** processSample over a block for an algorithm row without a fade. The algorithm takes its
        samples as many at a time as its maxBlock allows; the two channels' output filters run as
        two SSE2 lanes, each lane doing runType's operations in their order, the filter states
        staying in registers for the block. The finiteness rule is kept sample by sample: after a
        non-finite sample the algorithm is reset right there (resetAfter) and the samples after it
        are computed again. */
    template <bool Tilted>
    void runAlgorithmBlock (const float* send, float* l, float* r, int numSamples)
    {
        const RevPreset& row = kRevPresets[(size_t) type];
        const int a = row.algo;
        qv::Algorithm& algo = *algos[(size_t) a];
        const float h = row.tilt * 0.5f;
        const __m128 g = _mm_set1_ps (kAlgoTrim[(size_t) a] * algoGain * row.level);
        const __m128 lb0 = _mm_set1_ps (lowCut[0].b0), lb1 = _mm_set1_ps (lowCut[0].b1);
        const __m128 lb2 = _mm_set1_ps (lowCut[0].b2), la1 = _mm_set1_ps (lowCut[0].a1);
        const __m128 la2 = _mm_set1_ps (lowCut[0].a2);
        const __m128 hb0 = _mm_set1_ps (highCut[0].b0), hb1 = _mm_set1_ps (highCut[0].b1);
        const __m128 hb2 = _mm_set1_ps (highCut[0].b2), ha1 = _mm_set1_ps (highCut[0].a1);
        const __m128 ha2 = _mm_set1_ps (highCut[0].a2);
        const __m128 tc = _mm_set1_ps (tiltLow[0].coef);
        const __m128 lowGain = _mm_set1_ps (1.0f - h);
        const __m128 highGain = _mm_set1_ps (1.0f + h);
        const float width = row.width;

        __m128 lz1 = _mm_set_ps (0.0f, 0.0f, lowCut[1].z1, lowCut[0].z1);
        __m128 lz2 = _mm_set_ps (0.0f, 0.0f, lowCut[1].z2, lowCut[0].z2);
        __m128 hz1 = _mm_set_ps (0.0f, 0.0f, highCut[1].z1, highCut[0].z1);
        __m128 hz2 = _mm_set_ps (0.0f, 0.0f, highCut[1].z2, highCut[0].z2);
        __m128 ts = _mm_set_ps (0.0f, 0.0f, tiltLow[1].state, tiltLow[0].state);

        constexpr int kPiece = kMaxPiece;
        alignas (16) float delayed[kPiece], wetL[kPiece], wetR[kPiece];
        for (int start = 0; start < numSamples; start += kPiece)
        {
            const int m = std::min (kPiece, numSamples - start);
            delayPiece (send + start, delayed, m);

            int limit = std::max (algo.maxBlock(), 1);
            int done = 0;
            while (done < m)
            {
                // Sample by sample for an algorithm without a block path; otherwise a call per
                // block, which ends early where a sample had to be dropped.
                const int len = limit == 1 ? 1 : std::min (limit, m - done);
                if (len == 1)
                    algo.process (delayed[done], delayed[done], wetL[done], wetR[done]);
                else
                    algo.processBlock (delayed + done, delayed + done, wetL + done, wetR + done, len);

                const int end = done + len;
                int i = done;
                while (i < end)
                {
                    __m128 v = _mm_mul_ps (_mm_set_ps (0.0f, 0.0f, wetR[i], wetL[i]), g);
                    __m128 y = _mm_add_ps (_mm_mul_ps (lb0, v), lz1);
                    lz1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (lb1, v), _mm_mul_ps (la1, y)), lz2);
                    lz2 = _mm_sub_ps (_mm_mul_ps (lb2, v), _mm_mul_ps (la2, y));
                    v = _mm_add_ps (_mm_mul_ps (hb0, y), hz1);
                    hz1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (hb1, y), _mm_mul_ps (ha1, v)), hz2);
                    hz2 = _mm_sub_ps (_mm_mul_ps (hb2, y), _mm_mul_ps (ha2, v));
                    if constexpr (Tilted)
                    {
                        ts = _mm_add_ps (ts, _mm_mul_ps (_mm_sub_ps (v, ts), tc));
                        v = _mm_add_ps (_mm_mul_ps (lowGain, ts), _mm_mul_ps (highGain, _mm_sub_ps (v, ts)));
                    }

                    alignas (16) float c[4];
                    _mm_store_ps (c, v);
                    const float mid = (c[0] + c[1]) * 0.5f;
                    const float side = (c[0] - c[1]) * 0.5f * width;
                    float outL = qv::softClip (mid + side);
                    float outR = qv::softClip (mid - side);

                    const bool dropped = ! std::isfinite (outL) || ! std::isfinite (outR);
                    if (dropped)
                    {
                        if (len == 1)
                            algo.reset();
                        else
                            algo.resetAfter (i - done);
                        lz1 = lz2 = hz1 = hz2 = ts = _mm_setzero_ps();
                        outL = outR = 0.0f;
                    }
                    l[start + i] = outL;
                    r[start + i] = outR;
#if TW_SKIP_SILENCE
                    countOutput (outL, outR);
#endif
                    ++i;
                    if (dropped)
                        break;
                }
                done = i;
                if (len > 1)
                    limit = std::max (algo.maxBlock(), 1);
            }
        }

        const auto keep = [] (__m128 lanes, float& left, float& right) {
            alignas (16) float st[4];
            _mm_store_ps (st, lanes);
            left = st[0];
            right = st[1];
        };
        keep (lz1, lowCut[0].z1, lowCut[1].z1);
        keep (lz2, lowCut[0].z2, lowCut[1].z2);
        keep (hz1, highCut[0].z1, highCut[1].z1);
        keep (hz2, highCut[0].z2, highCut[1].z2);
        keep (ts, tiltLow[0].state, tiltLow[1].state);
    }

    void idleType (int t, int numSamples)
    {
        const int a = kRevPresets[(size_t) t].algo;
        if (a < 0)
            tank.idle (numSamples);
        else
            algos[(size_t) a]->idle (numSamples);
    }

    void clearFilterStates()
    {
        for (int c = 0; c < 2; ++c)
        {
            lowCut[c].z1 = lowCut[c].z2 = 0.0f;
            highCut[c].z1 = highCut[c].z2 = 0.0f;
            tiltLow[c].state = 0.0f;
        }
    }

    Tank tank;
    std::array<std::unique_ptr<qv::Algorithm>, qv::kNumAlgorithms> algos;
    AlgorithmSlots slots;
    qv::Ring predelay;
    qv::Biquad lowCut[2];
    qv::Biquad highCut[2];
    qv::OnePole tiltLow[2];
    float fs = 48000.0f;
    float algoGain = 1.0f;
    float predelaySamples = 1.0f;
    int requestedType = 0;
    int type = -1;
    int prevType = -2;
    int xfadeCount = 0;
    int xfadeSamples = 1; ///< length of a fade between algorithms, 60 ms
    int ringOutSamples = 0; ///< how long the current algorithm row must go unfed to have rung out
    int unfedSamples = kLongAgo; ///< samples since the send was last non-zero
    int quietSamples = kLongAgo; ///< samples since the output last reached kQuietLevel
    bool skipping = false;
};

extern template class BasicReverbBank<SpringTank>;

/** The program's reverb section, with the built-in spring tank. */
using ReverbBank = BasicReverbBank<SpringTank>;
} // namespace tw

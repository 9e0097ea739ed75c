#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <memory>

#include "reverbs/Simd.h"

#include "engine/AlgorithmSlots.h"
#include "engine/ReverbPresets.h"
#include "engine/SpringTank.h"
#include "reverbs/Algorithm.h"
#include "reverbs/AlgorithmFactory.h"
#include "reverbs/Biquad.h"
#include "reverbs/BiquadLanes.h"
#include "reverbs/OnePole.h"
#include "reverbs/OnePoleLanes.h"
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
    of the same algorithm takes over at once, its state running on. An outgoing algorithm's output
    passes the same filters as the current one's (designed for the current row), sample by sample
    right after it.

    Each type computes its signal a block at a time; the output stages then run sample by sample.

    The ten algorithms are created once, in index order, by the factory given to the constructor
    (the library's own by default; tests hand in instrumented ones) and are never replaced. All
    are prepared, but only the running ones (the current type's and, during a fade, the outgoing
    type's) hold memory for their rings: two slots of AlgorithmSlots, bound to an algorithm when it
    becomes current, right before the reset that change gives it.

    Tank must offer prepare (float sample rate), reset (), processBlock (const float* in,
    float* out, int numSamples), idle (int samples) and peakLevel () -> float; the tank row uses
    only the row's level and predelay.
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
    - setType, processSample, processBlock, currentType, outgoingType, memorySlots, isSkipping:
      real-time safe; processing needs prepare first. */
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

    /** One sample of the whole section: processBlock with one sample, heard. */
    void processSample (float send, float& l, float& r) { processBlock (&send, &l, &r, 1, true); }

    /** numSamples samples of the whole section: predelay, the current type and, after a change of
        algorithm, the fade from the outgoing type; heard tells whether the output is used. A
        section that is neither fed nor heard and has rung out is skipped (see above) and outputs
        zeros. */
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
        for (int start = 0; start < numSamples;)
        {
            // A piece either fades or runs one type alone: it ends where a fade ends.
            int m = std::min (kMaxPiece, numSamples - start);
            if (prevType >= 0)
                m = std::min (m, xfadeSamples - xfadeCount);
            runPiece (send + start, l + start, r + start, m);
            start += m;
        }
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

    /** The longest piece processBlock computes at a time. */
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

    /** The predelay for m (at most kMaxPiece) send samples: counts them, pushes them and gives
        each sample's read. Where the ring is long enough that the later pushes cannot reach what
        an earlier read needs, all are pushed first and read four at a time. */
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

    /** The output stages after an algorithm (low-cut, high-cut and tilt), the left and right
        channel as two lanes, with their states in registers over a piece. Whichever types are
        running share them, designed for the current row. */
    struct Stages
    {
        explicit Stages (const BasicReverbBank& bank)
            : lowCut (bank.lowCut[0], bank.lowCut[1]),
              highCut (bank.highCut[0], bank.highCut[1]),
              tilt (bank.tiltLow[0], bank.tiltLow[1])
        {
        }

        void storeStates (BasicReverbBank& bank) const
        {
            lowCut.storeStates (bank.lowCut[0], bank.lowCut[1]);
            highCut.storeStates (bank.highCut[0], bank.highCut[1]);
            tilt.storeStates (bank.tiltLow[0], bank.tiltLow[1]);
        }

        void clearStates()
        {
            lowCut.clearStates();
            highCut.clearStates();
            tilt.clearStates();
        }

        qv::BiquadLanes lowCut, highCut;
        qv::OnePoleLanes tilt;
    };

    /** How one type's row shapes its output: an algorithm's through its trim, the decay gain, its
        level, the stages, its tilt, width and soft clip; the tank's by its level alone. The decay
        gain and the stages' filters are the current row's, for an outgoing type too. */
    struct Shape
    {
        Shape (const BasicReverbBank& bank, const RevPreset& row)
            : tank (row.algo < 0),
              tilted (std::abs (row.tilt) > 0.001f),
              level (row.level),
              width (row.width),
              gain (_mm_set1_ps (tank ? 1.0f : kAlgoTrim[(size_t) row.algo] * bank.algoGain * row.level)),
              lowGain (_mm_set1_ps (1.0f - row.tilt * 0.5f)),
              highGain (_mm_set1_ps (1.0f + row.tilt * 0.5f))
        {
        }

        /** An algorithm's output pair through the stages (the stages' states move on). */
        void apply (Stages& stages, float wetL, float wetR, float& l, float& r) const
        {
            __m128 v = _mm_mul_ps (_mm_setr_ps (wetL, wetR, 0.0f, 0.0f), gain);
            v = stages.highCut.process (stages.lowCut.process (v));
            if (tilted)
            {
                const __m128 low = stages.tilt.process (v);
                v = _mm_add_ps (_mm_mul_ps (lowGain, low), _mm_mul_ps (highGain, _mm_sub_ps (v, low)));
            }
            alignas (16) float c[4];
            _mm_store_ps (c, v);
            const float mid = (c[0] + c[1]) * 0.5f;
            const float side = (c[0] - c[1]) * 0.5f * width;
            l = qv::softClip (mid + side);
            r = qv::softClip (mid - side);
        }

        bool tank, tilted;
        float level, width;
        __m128 gain, lowGain, highGain;
    };

    /** One type's share of a piece: the wet signal the tank or the type's algorithm gives for the
        piece's input, and that type's output. The tank computes the piece in one call; an
        algorithm one call (up to its maxBlock) at a time, as the output reaches it, so that after
        a dropped sample it can be reset right there (resetAfter, valid after its last call only)
        and compute the samples after it again. */
    class Voice
    {
    public:
        Voice (BasicReverbBank& bankIn, int t, const float* inputIn, int lengthIn)
            : bank (bankIn),
              shape (bankIn, kRevPresets[(size_t) t]),
              algo (shape.tank ? nullptr : bankIn.algos[(size_t) kRevPresets[(size_t) t].algo].get()),
              input (inputIn),
              length (lengthIn)
        {
        }

        /** Makes sure sample i is computed (the tank computes the whole piece, an algorithm one
            call from i on); returns how far the samples are computed. */
        int computeFrom (int i)
        {
            if (i < ready)
                return ready;
            if (algo == nullptr)
            {
                bank.tank.processBlock (input, wetL, length);
                ready = length;
                return ready;
            }
            const int n = std::min (std::max (algo->maxBlock(), 1), length - i);
            algo->processBlock (input + i, input + i, wetL + i, wetR + i, n);
            callStart = i;
            ready = i + n;
            return ready;
        }

        /** Whether the algorithm takes one sample per call now. */
        bool takesOneSample() const { return algo != nullptr && algo->maxBlock() <= 1; }

        /** Sample i (computed) of the type's output. A non-finite algorithm sample clears the
            stages, comes out as silence and returns false: the caller then calls dropAfter. */
        bool output (Stages& stages, int i, float& l, float& r) const
        {
            if (shape.tank)
            {
                l = r = wetL[i] * shape.level;
                return true;
            }
            shape.apply (stages, wetL[i], wetR[i], l, r);
            if (std::isfinite (l) && std::isfinite (r))
                return true;
            stages.clearStates();
            l = r = 0.0f;
            return false;
        }

        /** Resets the algorithm right after sample i, whose output was dropped; the samples after
            it are computed again. */
        void dropAfter (int i)
        {
            if (ready - callStart == 1)
                algo->reset();
            else
                algo->resetAfter (i - callStart);
            ready = i + 1;
        }

    private:
        BasicReverbBank& bank;
        const Shape shape;
        qv::Algorithm* algo;
        const float* input;
        int length;
        int callStart = 0;
        int ready = 0;
        alignas (16) float wetL[kMaxPiece];
        alignas (16) float wetR[kMaxPiece];
    };

    /** m samples (at most kMaxPiece, and no further than a fade under way) of the section: the
        predelay, then each type's samples as far as computed (during a fade the outgoing type's
        too, fed silence), then their output, until the piece is done. */
    void runPiece (const float* send, float* l, float* r, int m)
    {
        alignas (16) float delayed[kMaxPiece];
        delayPiece (send, delayed, m);

        Stages stages (*this);
        Voice current (*this, type, delayed, m);
        if (prevType < 0)
        {
            // An algorithm taking one sample per call computes it inside the run: a run per
            // sample would cost more than the states it keeps in registers save.
            for (int i = 0; i < m;)
            {
                if (current.takesOneSample())
                    i = outputRun<false, true> (current, nullptr, stages, i, m, l, r);
                else
                    i = outputRun<false> (current, nullptr, stages, i, current.computeFrom (i), l, r);
            }
        }
        else
        {
            static constexpr float silence[kMaxPiece] {};
            Voice outgoing (*this, prevType, silence, m);
            for (int i = 0; i < m;)
                i = outputRun<true> (current, &outgoing, stages, i,
                                     std::min (current.computeFrom (i), outgoing.computeFrom (i)), l, r);
            if (xfadeCount >= xfadeSamples)
                prevType = -2;
        }
        stages.storeStates (*this);
    }

    /** The output of samples i .. end - 1, already computed (ComputeEach: computed on the way):
        the current type's through the stages and, when Fading, the outgoing type's right after it
        through the same stages, the two mixed. Stops after a sample that a type dropped, whose
        algorithm it resets right there. Returns the sample after the last one done. */
    template <bool Fading, bool ComputeEach = false>
    int outputRun (Voice& current, Voice* outgoing, Stages& stages, int i, int end, float* l, float* r)
    {
        for (; i < end; ++i)
        {
            if constexpr (ComputeEach)
                current.computeFrom (i);
            const bool currentKept = current.output (stages, i, l[i], r[i]);
            bool outgoingKept = true;
            if constexpr (Fading)
            {
                float pl = 0.0f, pr = 0.0f;
                outgoingKept = outgoing->output (stages, i, pl, pr);
                const float gOld = 1.0f - (float) xfadeCount / (float) xfadeSamples;
                const float gNew = 1.0f - gOld;
                l[i] = l[i] * gNew + pl * gOld;
                r[i] = r[i] * gNew + pr * gOld;
                ++xfadeCount;
            }
#if TW_SKIP_SILENCE
            countOutput (l[i], r[i]);
#endif
            if (! currentKept || ! outgoingKept)
            {
                if (! currentKept)
                    current.dropAfter (i);
                if (! outgoingKept)
                    outgoing->dropAfter (i);
                return i + 1;
            }
        }
        return end;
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

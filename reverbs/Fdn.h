#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "reverbs/Simd.h"

#include "reverbs/DecayGain.h"
#include "reverbs/Lanes.h"
#include "reverbs/Maths.h"
#include "reverbs/MemoryPlan.h"
#include "reverbs/OnePole.h"
#include "reverbs/Ring.h"
#include "reverbs/RingAllpass.h"

namespace qv
{
/** Feedback delay network of N modulated delay lines (N = 8 or 16), the reverberant tail shared
    by most algorithms. Each stereo input channel is diffused by four allpasses in series, then fed
    into alternate lines; the lines are mixed by a normalised Walsh-Hadamard matrix, which is
    lossless, so all decay comes from the per-line two-band gains (split at 260 Hz) and the damping
    low-pass in every line.

    Units: line lengths in ms (the tables of qv::ms), delays in samples, times in seconds,
    frequencies in Hz. The owner's size control scales every line; a new size glides in over about
    1250 samples so it never clicks, while a fresh prepare starts the lines at their lengths.

    - prepare (owner's memory plan, sample rate, N line lengths in ms, largest size factor the
      owner will set): allocates; places the rings in the plan; ends in the default setting with
      the lines at their target lengths.
    - set: real-time safe; recomputes targets, gains, filters and modulation depths, keeps signal
      state.
    - reset: real-time safe; clears rings and filter states (write positions, delays and phases run
      on).
    - processBlock (any number of samples, one or more): real-time safe.
    - idle (number of samples): real-time safe; after a reset, moves the write positions, delay
      glides and modulation phases on exactly as that many samples of silence through
      processBlock would, without computing the silence.
    - clocks, restore: real-time safe; save and put back what idle moves on.

    The per-line state is kept as arrays, one entry per line, so that four lines at a time share
    one SSE2 register from the delay glide to the Hadamard mix; every lane performs its line's
    operations in the same order and precision as one line on its own would. The lines' rings
    share one block and one write clock (every line is pushed once a sample, so line i writes at
    clock & mask i), which lets four lines find their read positions with one set of integer
    operations; reads and writes are those of qv::Ring.

    The lines' modulation sines, one double-precision sine per line and sample, are the largest
    single cost. The phases run on whatever the signal, so their next kAhead samples (phases and
    sines) are worked out in one go, stepped exactly as sample after sample would step them; set
    with a new rate and idle drop what was worked out ahead. Where the processor has AVX2 (asked
    once, in prepare) the sines run four lines per register instead of two, with the same
    operations in the same order, so the same bits. */
template <int N>
class Fdn
{
    static_assert (N == 8 || N == 16, "the network is mixed by a Hadamard matrix of 8 or 16");

public:
    Fdn() = default;
    Fdn (const Fdn&) = delete;
    Fdn& operator= (const Fdn&) = delete;

    void prepare (MemoryPlan& memory, double sampleRate, const float* lineLengthsMs, float maxScale)
    {
        // Input allpass lengths in ms: short and mutually prime so the diffusion has no pitch.
        static constexpr float apMs[4] { 4.71f, 3.61f, 12.73f, 9.31f };

        fs = (float) sampleRate;
        wideSines = maths::wideAvailable();

        // The phases start afresh: nothing worked out ahead before still holds.
        aheadNext = kAhead;
        size_t total = 0;
        for (int i = 0; i < N; ++i)
        {
            lineMs[i] = lineLengthsMs[i];
            // 604 samples of margin hold the modulation swing and the cubic read's neighbours.
            const int wanted = (int) (lineMs[i] * maxScale * 0.001f * fs) + 604;
            const int32_t length = Ring::lengthFor (wanted);
            lineMask[i] = length - 1;
            readLimit[i] = (float) (lineMask[i] - 3);
            total += (size_t) length;
            aheadPhase[kAhead - 1][i] = (double) i / (double) N;
            // Step 7 through the rates so that neighbouring lines drift apart.
            rate[i] = (float) ((7 * i) % N) * 0.093f * (1.0f / (float) N) + 0.07f;
        }
        // All lines live in one block, each a power-of-two ring of its own.
        size_t start = memory.place (storage, total);
        for (int i = 0; i < N; ++i)
        {
            memory.alias (lineStart[i], start);
            start += (size_t) lineMask[i] + 1;
        }
        clock = 0;

        size_t apAtL[4], apAtR[4];
        for (int j = 0; j < 4; ++j)
        {
            apAtL[j] = memory.place (apL[j], (int) (apMs[j] * 1.1f * 0.001f * fs) + 76);
            apDelayL[j] = apMs[j] * 0.001f * fs;
        }
        // The right allpasses are 7 % longer to decorrelate the channels; the rings fit both.
        for (int j = 0; j < 4; ++j)
        {
            apAtR[j] = memory.place (apR[j], (int) (apMs[j] * 1.1f * 0.001f * fs) + 76);
            apDelayR[j] = apMs[j] * 1.07f * 0.001f * fs;
        }

        // The allpasses' read positions never move: the reads are split into whole and fraction
        // once, here.
        for (int j = 0; j < 4; ++j)
        {
            memory.alias (apStartL[j], apAtL[j]);
            memory.alias (apStartR[j], apAtR[j]);
            apMaskL[j] = apL[j].mask;
            apMaskR[j] = apR[j].mask;
        }
        const Ring* const left[4] { &apL[0], &apL[1], &apL[2], &apL[3] };
        const Ring* const right[4] { &apR[0], &apR[1], &apR[2], &apR[3] };
        _mm_store_ps (apFracL, splitPositions (_mm_loadu_ps (apDelayL), readLimits<4> (left), apWholeL));
        _mm_store_ps (apFracR, splitPositions (_mm_loadu_ps (apDelayR), readLimits<4> (right), apWholeR));

        reset();
        set (2.0f, 1.0f, 8000.0f, 1.0f, 0.3f, 0.5f, 0.6f, false);
        for (int i = 0; i < N; ++i)
            delay[i] = target[i];
    }

    void set (float t60, float sizeScale, float dampHz, float bassMult, float modDepthAmount,
              float modRate, float diffusion, bool freeze)
    {
        frozen = freeze;
        apGain = 0.35f + 0.4f * clamp (diffusion, 0.0f, 1.0f);
        modRateHz = modRate;

        const float tHigh = std::max (t60, 0.05f);
        const float tLow = std::max (bassMult * t60, 0.05f);
        const float depth = clamp (modDepthAmount, 0.0f, 1.0f);
        const float nyquistish = 0.49f * fs;
        bool newSteps = false;

        for (int i = 0; i < N; ++i)
        {
            target[i] = std::max (lineMs[i] * sizeScale * 0.001f * fs, 24.0f);

            float fc = nyquistish;
            if (frozen)
            {
                gainHigh[i] = 1.0f;
                gainLow[i] = 1.0f;
            }
            else
            {
                gainHigh[i] = decayGain (target[i], fs, tHigh);
                // Below the split the loop may ring long but never self-oscillate.
                gainLow[i] = std::min (decayGain (target[i], fs, tLow), 0.9995f);
                fc = clamp (dampHz, 10.0f, nyquistish);
            }

            OnePole damping, split;
            damping.setCutoff (fc, fs);
            split.setCutoff (std::min (260.0f, nyquistish), fs);
            dampingCoef[i] = damping.coef;
            splitCoef[i] = split.coef;
            // At most 8 % of the line and 12 ms, so the chorus never turns into audible pitch.
            modDepth[i] = std::min (0.08f * target[i], 0.012f * fs) * depth;
            const double step = (double) (rate[i] * modRateHz / fs);
            newSteps = newSteps || step != phaseStep[i];
            phaseStep[i] = step;
        }
        // Sines worked out ahead with the old steps would be the wrong ones from here on.
        if (newSteps)
            dropAhead();
    }

    void reset()
    {
        std::fill (storage.begin(), storage.end(), 0.0f);
        for (int i = 0; i < N; ++i)
        {
            dampingState[i] = 0.0f;
            splitState[i] = 0.0f;
        }
        for (int j = 0; j < 4; ++j)
        {
            apL[j].clear();
            apR[j].clear();
        }
    }

    /** numSamples stereo samples in, as many out. The input diffusion runs allpass by allpass
        over the block, four samples per register (each allpass reads only its own ring, and its
        nearest read lies further back than four samples), or, in a block too short for that, a
        sample at a time through each channel's chain with its four reads in one register; then
        the lines run sample by sample. */
    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
    {
        constexpr int piece = 64;
        alignas (16) float dL[piece];
        alignas (16) float dR[piece];
        for (int start = 0; start < numSamples; start += piece)
        {
            const int n = std::min (piece, numSamples - start);
            for (int i = 0; i < n; ++i)
            {
                dL[i] = frozen ? 0.0f : inL[start + i];
                dR[i] = frozen ? 0.0f : inR[start + i];
            }
            if (n < 4)
                diffuseSamples (dL, dR, n);
            else
                diffuseBlock (dL, dR, n);
            for (int i = 0; i < n; ++i)
                runNetwork (dL[i], dR[i], outL[start + i], outR[start + i]);
        }
    }

    void idle (int numSamples)
    {
        clock += (uint32_t) numSamples;

        const __m128 glide = _mm_set1_ps (kGlide);
        for (int g = 0; g < N; g += 4)
        {
            __m128 d = _mm_load_ps (delay + g);
            const __m128 t = _mm_load_ps (target + g);
            for (int n = 0; n < numSamples; ++n)
            {
                const __m128 next = _mm_add_ps (d, _mm_mul_ps (_mm_sub_ps (t, d), glide));
                // A glide stalls where its step rounds away (usually a hair from the target);
                // from there on every step gives the same bits.
                if (_mm_movemask_ps (_mm_cmpneq_ps (next, d)) == 0)
                    break;
                d = next;
            }
            _mm_store_ps (delay + g, d);
        }

        __m128d p[N / 2];
        __m128d step[N / 2];
        for (int k = 0; k < N / 2; ++k)
        {
            p[k] = _mm_load_pd (aheadPhase[aheadNext - 1] + 2 * k);
            step[k] = _mm_load_pd (phaseStep + 2 * k);
        }
        for (int n = 0; n < numSamples; ++n)
            for (int k = 0; k < N / 2; ++k)
                stepPhase (p[k], step[k]);
        for (int k = 0; k < N / 2; ++k)
            _mm_store_pd (aheadPhase[kAhead - 1] + 2 * k, p[k]);
        aheadNext = kAhead;
    }

    /** What runs on whatever the signal: the write clock (the input allpasses' positions
        follow it), the delay glides and the modulation phases. */
    struct Clocks
    {
        uint32_t clock = 0;
        float delay[N] {};
        double phase[N] {};
    };

    /** The clocks as they stand, for an owner that may have to go back to this sample. Real-time
        safe. */
    Clocks clocks() const
    {
        Clocks c;
        c.clock = clock;
        std::copy (delay, delay + N, c.delay);
        for (int i = 0; i < N; ++i)
            c.phase[i] = phase (i);
        return c;
    }

    /** Puts the clocks back where clocks() found them, dropping the sines worked out ahead; the
        signal state is left as it is, so the owner resets (and idles) after this. Real-time
        safe. */
    void restore (const Clocks& c)
    {
        clock = c.clock;
        std::copy (c.delay, c.delay + N, delay);
        std::copy (c.phase, c.phase + N, aheadPhase[kAhead - 1]);
        aheadNext = kAhead;
    }

    /** Line i's modulation phase (0..1) as the last sample left it. */
    double phase (int i) const { return aheadPhase[aheadNext - 1][i]; }

    /** Length in samples of line i's ring. */
    size_t lineLength (int i) const { return (size_t) lineMask[i] + 1; }

    // Per-line state, entry i belonging to line i.
    alignas (16) int32_t lineMask[N] {};    ///< each line's ring length - 1 (a power of two - 1)
    alignas (16) float delay[N] {};         ///< current delay in samples, gliding towards target
    alignas (16) float target[N] {};        ///< delay in samples chosen by set
    alignas (16) float gainHigh[N] {};      ///< per-pass gain above the split
    alignas (16) float gainLow[N] {};       ///< per-pass gain below the split
    alignas (16) float modDepth[N] {};      ///< modulation depth in samples
    alignas (16) float rate[N] {};          ///< factor on the base modulation rate
    alignas (16) float dampingCoef[N] {};   ///< damping low-pass, as qv::OnePole
    alignas (16) float dampingState[N] {};
    alignas (16) float splitCoef[N] {};     ///< band-split low-pass at 260 Hz, as qv::OnePole
    alignas (16) float splitState[N] {};
    alignas (16) float readLimit[N] {};     ///< upper clamp of each line's cubic read
    alignas (16) double phaseStep[N] {};    ///< phase advance per sample, from rate, modRateHz and fs

    float lineMs[N] {};
    /** The input allpasses, written once a sample at clock & mask like the lines; diffuseBlock
        puts their write positions there before it runs them. */
    Ring apL[4];
    Ring apR[4];
    float apDelayL[4] {};
    float apDelayR[4] {};
    float fs = 48000.0f;
    float apGain = 0.6f;
    float modRateHz = 1.0f;
    bool frozen = false;
    /** Whether the modulation sines are worked out with AVX2; set by prepare from the
        processor. Either way gives the same bits; clearing it forces the SSE2 path. */
    bool wideSines = false;

private:
    static constexpr int kGroups = N / 4;
    /** Share of the way to its target a line's delay moves each sample: a new size glides in
        over about 1250 samples. */
    static constexpr float kGlide = 0.0008f;
    /** 1 / sqrt(N): makes the Hadamard mix orthogonal. */
    static constexpr float kMix = N == 8 ? 0.35355338f : 0.25f;
    /** 1.6 / sqrt(N): output level independent of the line count. */
    static constexpr float kOutGain = N == 8 ? 0.56568545f : 0.4f;

    static float clamp (float v, float lo, float hi) { return std::min (std::max (v, lo), hi); }

    /** Keeps the current phases, as the last entry, and nothing else of what was worked out
        ahead. */
    void dropAhead()
    {
        for (int k = 0; k < N; k += 2)
            _mm_store_pd (aheadPhase[kAhead - 1] + k, _mm_load_pd (aheadPhase[aheadNext - 1] + k));
        aheadNext = kAhead;
    }

    /** The input diffusion of a block, allpass by allpass, four samples per register. */
    void diffuseBlock (float* dL, float* dR, int n)
    {
        for (int j = 0; j < 4; ++j)
        {
            apL[j].writeIndex = (int32_t) clock & apL[j].mask;
            apR[j].writeIndex = (int32_t) clock & apR[j].mask;
            ringAllpassBlock (apL[j], apWholeL[j], apFracL[j], apGain, dL, n);
            ringAllpassBlock (apR[j], apWholeR[j], apFracR[j], apGain, dR, n);
        }
    }

    /** The input diffusion of a block too short for diffuseBlock's groups: a sample at a time
        through each channel's chain, its four reads in one register, writing at clock & mask. */
    void diffuseSamples (float* dL, float* dR, int n)
    {
        const __m128 fracL = _mm_load_ps (apFracL), fracR = _mm_load_ps (apFracR);
        for (int i = 0; i < n; ++i)
        {
            const uint32_t now = clock + (uint32_t) i;
            dL[i] = ringAllpassChain (apStartL, apMaskL, now, apWholeL, fracL, apGain, dL[i]);
            dR[i] = ringAllpassChain (apStartR, apMaskR, now, apWholeR, fracR, apGain, dR[i]);
        }
    }

    /** Once every entry is used: works out the next kAhead samples' phases and sines of every
        line from the current phases (the last entry), stepping each phase exactly as one sample
        after another would. */
    void fillAhead()
    {
#if TW_SIMD_AVX2
        if (wideSines)
        {
            fillAheadWide (aheadPhase[kAhead - 1], phaseStep, aheadPhase, aheadSine);
        }
        else
#endif
        {
            for (int k = 0; k < N; k += 2)
            {
                __m128d p = _mm_load_pd (aheadPhase[kAhead - 1] + k);
                const __m128d step = _mm_load_pd (phaseStep + k);
                for (int n = 0; n < kAhead; ++n)
                {
                    stepPhase (p, step);
                    _mm_store_pd (aheadPhase[n] + k, p);
                }
            }
            maths::sinCycles (aheadPhase[0], aheadSine[0], kAhead * N);
        }
        aheadNext = 0;
    }

#if TW_SIMD_AVX2
    /** fillAhead four lines per AVX2 register: the same operations per lane as stepPhase and
        maths::sinCycles. Not inlined into processBlock, which is compiled for SSE2. */
    __attribute__ ((target ("avx2"), noinline)) static void fillAheadWide (const double* ph, const double* step,
                                                                           double (*outPhase)[N],
                                                                           float (*outSine)[N])
    {
        for (int g = 0; g < N; g += 4)
        {
            __m256d p = _mm256_loadu_pd (ph + g);
            const __m256d s = _mm256_loadu_pd (step + g);
            for (int n = 0; n < kAhead; ++n)
            {
                stepPhase (p, s);
                _mm256_store_pd (outPhase[n] + g, p);
            }
        }
        maths::sinCyclesWide (outPhase[0], outSine[0], kAhead * N);
    }
#endif

    /** Lines first .. first + 3 for one sample, s their modulation sines: glide, modulated cubic
        read, two-band decay and damping. Returns their outputs. */
    __m128 runLines (int first, __m128 s)
    {
        __m128 d = _mm_load_ps (delay + first);
        d = _mm_add_ps (d, _mm_mul_ps (_mm_sub_ps (_mm_load_ps (target + first), d),
                                       _mm_set1_ps (kGlide)));
        _mm_store_ps (delay + first, d);

        // The swing stays above the unmodulated length, so a deep modulation never shortens
        // the line below what the decay gains were computed for.
        const __m128 depth = _mm_load_ps (modDepth + first);
        const __m128 p = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (s, depth), d), depth),
                                     _mm_set1_ps (2.0f));
        const __m128 y = readLines (first, p);

        __m128 low = _mm_load_ps (splitState + first);
        low = _mm_add_ps (low, _mm_mul_ps (_mm_sub_ps (y, low), _mm_load_ps (splitCoef + first)));
        _mm_store_ps (splitState + first, low);
        __m128 v = _mm_add_ps (_mm_mul_ps (low, _mm_load_ps (gainLow + first)),
                               _mm_mul_ps (_mm_sub_ps (y, low), _mm_load_ps (gainHigh + first)));
        if (! frozen)
        {
            __m128 state = _mm_load_ps (dampingState + first);
            state = _mm_add_ps (state, _mm_mul_ps (_mm_sub_ps (v, state),
                                                   _mm_load_ps (dampingCoef + first)));
            _mm_store_ps (dampingState + first, state);
            v = state;
        }
        return v;
    }

    /** One sample after the input diffusion: the lines, their mix and the output, for the
        diffused inputs dL and dR. */
    __attribute__ ((always_inline)) void runNetwork (float dL, float dR, float& outL, float& outR)
    {
        if (aheadNext == kAhead)
            fillAhead();
        const float* sines = aheadSine[aheadNext];
        ++aheadNext;

        __m128 o[kGroups];
        if constexpr (kGroups == 2)
        {
            // Written out: two groups of lines fit the registers side by side, four do not.
            o[0] = runLines (0, _mm_load_ps (sines));
            o[1] = runLines (4, _mm_load_ps (sines + 4));
        }
        else
        {
            for (int g = 0; g < kGroups; ++g)
                o[g] = runLines (4 * g, _mm_load_ps (sines + 4 * g));
        }

        __m128 h[kGroups];
        for (int g = 0; g < kGroups; ++g)
            h[g] = mixWithinGroup (o[g]);
        // Spans 4 and 8 pair whole registers, in the same order as the spans within them.
        butterfly (h[0], h[1]);
        if constexpr (kGroups == 4)
        {
            butterfly (h[2], h[3]);
            butterfly (h[0], h[2]);
            butterfly (h[1], h[3]);
        }

        // Lines r = 0, 1, 2, 3 (mod 4) receive +dL, +dR, -dL, -dR at half level.
        const __m128 excite = _mm_mul_ps (_mm_setr_ps (0.5f, 0.5f, -0.5f, -0.5f),
                                          _mm_setr_ps (dL, dR, dL, dR));
        const __m128 mix = _mm_set1_ps (kMix);
        const __m128i now = _mm_set1_epi32 ((int32_t) clock);
        for (int g = 0; g < kGroups; ++g)
        {
            alignas (16) float fed[4];
            alignas (16) uint32_t slot[4]; // unsigned: no widening before the stores
            _mm_store_ps (fed, _mm_add_ps (_mm_mul_ps (h[g], mix), excite));
            _mm_store_si128 ((__m128i*) slot, _mm_and_si128 (now, _mm_load_si128 ((const __m128i*) (lineMask + 4 * g))));
            for (int k = 0; k < 4; ++k)
                lineStart[4 * g + k][slot[k]] = fed[k];
        }
        ++clock;

        // Left sums the even lines, right the odd ones, each as o0 - o2 + o4 - o6 ... in order.
        __m128 sum = o[0];
        sum = _mm_sub_ps (sum, _mm_movehl_ps (o[0], o[0]));
        for (int g = 1; g < kGroups; ++g)
        {
            sum = _mm_add_ps (sum, o[g]);
            sum = _mm_sub_ps (sum, _mm_movehl_ps (o[g], o[g]));
        }
        const __m128 out = _mm_mul_ps (_mm_set1_ps (kOutGain), sum);
        outL = _mm_cvtss_f32 (out);
        outR = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    /** One butterfly of whole registers: (a, b) becomes (a + b, a - b). */
    static void butterfly (__m128& a, __m128& b)
    {
        const __m128 sum = _mm_add_ps (a, b);
        b = _mm_sub_ps (a, b);
        a = sum;
    }

    /** Hadamard butterflies of spans 1 and 2 inside one register of four lines. */
    static __m128 mixWithinGroup (__m128 h)
    {
        // a - b computed as a + (-b): negation is exact, so the sums are the same bits.
        const __m128 odd = _mm_castsi128_ps (_mm_setr_epi32 (0, (int) 0x80000000, 0, (int) 0x80000000));
        const __m128 high = _mm_castsi128_ps (_mm_setr_epi32 (0, 0, (int) 0x80000000, (int) 0x80000000));
        h = _mm_add_ps (_mm_shuffle_ps (h, h, _MM_SHUFFLE (2, 2, 0, 0)),
                        _mm_xor_ps (_mm_shuffle_ps (h, h, _MM_SHUFFLE (3, 3, 1, 1)), odd));
        return _mm_add_ps (_mm_shuffle_ps (h, h, _MM_SHUFFLE (1, 0, 1, 0)),
                           _mm_xor_ps (_mm_shuffle_ps (h, h, _MM_SHUFFLE (3, 2, 3, 2)), high));
    }

    /** The cubic reads of lines first .. first + 3 at positions p. */
    __m128 readLines (int first, __m128 p) const
    {
        alignas (16) int32_t whole[4];
        const __m128 t = splitPositions (p, _mm_load_ps (readLimit + first), whole);
        return readClocked (lineStart + first, lineMask + first, clock, whole, t);
    }

    std::span<float> storage;    ///< the rings of all lines
    float* lineStart[N] {};      ///< line i's ring within storage
    uint32_t clock = 0;          ///< samples pushed since prepare; line i writes at clock & mask
    alignas (16) int32_t apWholeL[4] {}; ///< the allpass reads, split into whole and fraction
    alignas (16) int32_t apWholeR[4] {};
    alignas (16) float apFracL[4] {};
    alignas (16) float apFracR[4] {};
    float* apStartL[4] {}; ///< the allpasses' samples and masks, for the four-lane read
    float* apStartR[4] {};
    alignas (16) int32_t apMaskL[4] {};
    alignas (16) int32_t apMaskR[4] {};

    /** Samples of modulation worked out at a time: the phases are clocks of their own, so their
        sines can be computed well ahead, many to a call. */
    static constexpr int kAhead = 16;
    /** The phases of the coming samples, in order; entry aheadNext - 1 holds the current ones. */
    alignas (32) double aheadPhase[kAhead][N] {};
    alignas (16) float aheadSine[kAhead][N] {}; ///< their sines
    int aheadNext = kAhead;                     ///< next entry a sample takes; kAhead: none left
};
} // namespace qv

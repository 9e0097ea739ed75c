#pragma once

#include <algorithm>
#include <cmath>

#include "reverbs/DecayGain.h"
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

    - prepare (sample rate, N line lengths in ms, largest size factor the owner will set):
      allocates; ends in the default setting with the lines at their target lengths.
    - set: real-time safe; recomputes targets, gains, filters and modulation depths, keeps signal
      state.
    - reset: real-time safe; clears rings and filter states (write positions, delays and phases run
      on).
    - process (one stereo sample): real-time safe. */
template <int N>
class Fdn
{
    static_assert (N == 8 || N == 16, "the network is mixed by a Hadamard matrix of 8 or 16");

public:
    struct Line
    {
        Ring ring;
        float delay = 100.0f;   ///< current delay in samples, gliding towards target
        float target = 100.0f;  ///< delay in samples chosen by set
        float gainHigh = 0.5f;  ///< per-pass gain above the split
        float gainLow = 0.5f;   ///< per-pass gain below the split
        float modDepth = 0.0f;  ///< modulation depth in samples
        float rate = 0.1f;      ///< this line's factor on the base modulation rate
        OnePole damping;
        OnePole split;
        double phase = 0.0;     ///< modulation phase 0..1
        double phaseStep = 0.0; ///< phase advance per sample, from rate, modRateHz and fs
    };

    Fdn() = default;
    Fdn (const Fdn&) = delete;
    Fdn& operator= (const Fdn&) = delete;

    void prepare (double sampleRate, const float* lineLengthsMs, float maxScale)
    {
        // Input allpass lengths in ms: short and mutually prime so the diffusion has no pitch.
        static constexpr float apMs[4] { 4.71f, 3.61f, 12.73f, 9.31f };

        fs = (float) sampleRate;

        for (int i = 0; i < N; ++i)
        {
            Line& line = lines[i];
            lineMs[i] = lineLengthsMs[i];
            // 604 samples of margin hold the modulation swing and the cubic read's neighbours.
            line.ring.allocate ((int) (lineMs[i] * maxScale * 0.001f * fs) + 604);
            line.phase = (double) i / (double) N;
            // Step 7 through the rates so that neighbouring lines drift apart.
            line.rate = (float) ((7 * i) % N) * 0.093f * (1.0f / (float) N) + 0.07f;
        }

        for (int j = 0; j < 4; ++j)
        {
            apL[j].allocate ((int) (apMs[j] * 1.1f * 0.001f * fs) + 76);
            apDelayL[j] = apMs[j] * 0.001f * fs;
        }
        // The right allpasses are 7 % longer to decorrelate the channels; the rings fit both.
        for (int j = 0; j < 4; ++j)
        {
            apR[j].allocate ((int) (apMs[j] * 1.1f * 0.001f * fs) + 76);
            apDelayR[j] = apMs[j] * 1.07f * 0.001f * fs;
        }

        reset();
        set (2.0f, 1.0f, 8000.0f, 1.0f, 0.3f, 0.5f, 0.6f, false);
        for (Line& line : lines)
            line.delay = line.target;
    }

    void set (float t60, float sizeScale, float dampHz, float bassMult, float modDepth,
              float modRate, float diffusion, bool freeze)
    {
        frozen = freeze;
        apGain = 0.35f + 0.4f * clamp (diffusion, 0.0f, 1.0f);
        modRateHz = modRate;

        const float tHigh = std::max (t60, 0.05f);
        const float tLow = std::max (bassMult * t60, 0.05f);
        const float depth = clamp (modDepth, 0.0f, 1.0f);
        const float nyquistish = 0.49f * fs;

        for (int i = 0; i < N; ++i)
        {
            Line& line = lines[i];
            line.target = std::max (lineMs[i] * sizeScale * 0.001f * fs, 24.0f);

            float fc = nyquistish;
            if (frozen)
            {
                line.gainHigh = 1.0f;
                line.gainLow = 1.0f;
            }
            else
            {
                line.gainHigh = decayGain (line.target, fs, tHigh);
                // Below the split the loop may ring long but never self-oscillate.
                line.gainLow = std::min (decayGain (line.target, fs, tLow), 0.9995f);
                fc = clamp (dampHz, 10.0f, nyquistish);
            }

            line.damping.setCutoff (fc, fs);
            line.split.setCutoff (std::min (260.0f, nyquistish), fs);
            // At most 8 % of the line and 12 ms, so the chorus never turns into audible pitch.
            line.modDepth = std::min (0.08f * line.target, 0.012f * fs) * depth;
            line.phaseStep = (double) (line.rate * modRateHz / fs);
        }
    }

    void reset()
    {
        for (Line& line : lines)
        {
            line.ring.clear();
            line.damping.state = 0.0f;
            line.split.state = 0.0f;
        }
        for (int j = 0; j < 4; ++j)
        {
            apL[j].clear();
            apR[j].clear();
        }
    }

    void process (float inL, float inR, float& outL, float& outR)
    {
        if (frozen)
        {
            inL = 0.0f;
            inR = 0.0f;
        }

        float dL = inL;
        float dR = inR;
        for (int j = 0; j < 4; ++j)
            dL = ringAllpass (apL[j], apDelayL[j], apGain, dL);
        for (int j = 0; j < 4; ++j)
            dR = ringAllpass (apR[j], apDelayR[j], apGain, dR);

        float o[N];
        for (int i = 0; i < N; ++i)
        {
            Line& line = lines[i];
            line.delay = line.delay + (line.target - line.delay) * 0.0008f;

            line.phase = line.phase + line.phaseStep;
            if (line.phase >= 1.0)
                line.phase -= 1.0;
            const float s = (float) std::sin (kTwoPi * line.phase);

            // The swing stays above the unmodulated length, so a deep modulation never shortens
            // the line below what the decay gains were computed for.
            const float p = s * line.modDepth + line.delay + line.modDepth + 2.0f;
            const float y = line.ring.read (p);

            const float low = line.split.process (y);
            float v = low * line.gainLow + (y - low) * line.gainHigh;
            if (! frozen)
                v = line.damping.process (v);
            o[i] = v;
        }

        float h[N];
        std::copy (o, o + N, h);
        for (int span = 1; span < N; span *= 2)
            for (int block = 0; block < N; block += 2 * span)
                for (int j = block; j < block + span; ++j)
                {
                    const float a = h[j];
                    const float b = h[j + span];
                    h[j] = a + b;
                    h[j + span] = a - b;
                }

        for (int r = 0; r < N; ++r)
        {
            const float sign = (r & 2) == 0 ? 1.0f : -1.0f;
            const float e = (r & 1) == 0 ? dL : dR;
            lines[r].ring.push (h[r] * kMix + 0.5f * sign * e);
        }

        float sumL = o[0];
        float sumR = o[1];
        for (int r = 2; r < N; r += 2)
        {
            const bool negative = (r & 2) != 0;
            sumL = negative ? sumL - o[r] : sumL + o[r];
            sumR = negative ? sumR - o[r + 1] : sumR + o[r + 1];
        }
        outL = kOutGain * sumL;
        outR = kOutGain * sumR;
    }

    Line lines[N];
    float lineMs[N] {};
    Ring apL[4];
    Ring apR[4];
    float apDelayL[4] {};
    float apDelayR[4] {};
    float fs = 48000.0f;
    float apGain = 0.6f;
    float modRateHz = 1.0f;
    bool frozen = false;

private:
    static constexpr double kTwoPi = 6.283185307179586;
    /** 1 / sqrt(N): makes the Hadamard mix orthogonal. */
    static constexpr float kMix = N == 8 ? 0.35355338f : 0.25f;
    /** 1.6 / sqrt(N): output level independent of the line count. */
    static constexpr float kOutGain = N == 8 ? 0.56568545f : 0.4f;

    static float clamp (float v, float lo, float hi) { return std::min (std::max (v, lo), hi); }
};
} // namespace qv

#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include "engine/ReverbPresets.h"
#include "engine/SpringTank.h"
#include "reverbs/Algorithm.h"
#include "reverbs/AlgorithmFactory.h"
#include "reverbs/Biquad.h"
#include "reverbs/OnePole.h"
#include "reverbs/Ring.h"
#include "reverbs/SoftClip.h"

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
    (the library's own by default; tests hand in instrumented ones) and are never replaced.

    Tank must offer prepare (float sample rate), reset () and processSample (float) -> float; the
    tank row uses only the row's level and predelay.
    Units: sample rate in Hz, samples as linear amplitude.

    - constructor: allocates (creates the algorithms, which size nothing yet).
    - prepare (sample rate): allocates; sizes and clears everything and re-applies the requested
      type afresh, ending any fade.
    - setType, runType, processSample, currentType: real-time safe. */
template <class Tank>
class BasicReverbBank
{
public:
    using AlgorithmFactory = std::function<std::unique_ptr<qv::Algorithm> (int)>;

    /** Output trim per algorithm index, evening out the loudness of the algorithms. */
    static constexpr std::array<float, qv::kNumAlgorithms> kAlgoTrim {
        0.81f, 1.39f, 1.04f, 0.94f, 1.60f, 1.69f, 1.67f, 0.76f, 2.08f, 1.63f
    };

    explicit BasicReverbBank (const AlgorithmFactory& factory = qv::makeAlgorithm)
    {
        for (int i = 0; i < qv::kNumAlgorithms; ++i)
            algos[(size_t) i] = factory (i);
    }

    BasicReverbBank (const BasicReverbBank&) = delete;
    BasicReverbBank& operator= (const BasicReverbBank&) = delete;

    void prepare (float sampleRate)
    {
        fs = sampleRate;
        tank.prepare (sampleRate);
        for (auto& algo : algos)
            algo->prepare ((double) sampleRate);

        predelay.allocate ((int) (fs * 0.25f) + 12);
        clearFilterStates();
        xfadeSamples = std::max ((int) (fs * 0.06f), 1);

        type = -1;
        prevType = -2;
        xfadeCount = 0;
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
            algo.reset();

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
    }

    /** The type being heard, -1 before prepare. */
    int currentType() const { return type; }

private:
    static float clamp01 (float x) { return std::min (std::max (x, 0.0f), 1.0f); }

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
};

extern template class BasicReverbBank<SpringTank>;

/** The program's reverb section, with the built-in spring tank. */
using ReverbBank = BasicReverbBank<SpringTank>;
} // namespace tw

#include "engine/ReverbBank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "reverbs/Simd.h"

#include "engine/SkipSilence.h"
#include "engine/SpringTank.h"
#include "reverbs/BiquadLanes.h"
#include "reverbs/OnePoleLanes.h"
#include "reverbs/SoftClip.h"

namespace tw
{
namespace
{
/** The longest piece processBlock computes at a time. */
constexpr int kMaxPiece = 256;

/** Longest time an algorithm holds sound in a ring before it reads it (Mirror's reverse
    segments, 4.4 s), with margin. */
constexpr float kHoldSeconds = 5.0f;

float clamp01 (float x) { return std::min (std::max (x, 0.0f), 1.0f); }

/** Anything but +0 or -0 feeds the section, a NaN too. */
bool isFed (float v) { return (std::bit_cast<uint32_t> (v) & 0x7fffffffu) != 0u; }

int algorithmOf (int type) { return kRevPresets[(size_t) type].algo; }
} // namespace

qv::AlgoParams paramsForRow (const RevPreset& row)
{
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
    return p;
}

ReverbBank::ReverbBank() : ReverbBank (std::make_unique<SpringTank>(), qv::makeAlgorithm) {}

ReverbBank::ReverbBank (std::unique_ptr<Tank> tankIn, const AlgorithmFactory& factory) : tank (std::move (tankIn))
{
    std::array<qv::MemoryPlan*, qv::kNumAlgorithms> plans {};
    for (int i = 0; i < qv::kNumAlgorithms; ++i)
    {
        algos[(size_t) i] = factory (i);
        plans[(size_t) i] = &algos[(size_t) i]->memoryPlan();
    }
    slots.adopt (plans);
}

ReverbBank::~ReverbBank() = default;

void ReverbBank::prepare (float sampleRate)
{
    fs = sampleRate;
    tank->prepare (sampleRate);
    for (auto& algo : algos)
        algo->prepare ((double) sampleRate);
    slots.prepare();

    predelay.allocate ((int) (fs * 0.25f) + 12);
    clearFilterStates();
    fade = Fade {};
    fade.length = std::max ((int) (fs * 0.06f), 1);

    type = -1;
    // Everything is clear: nothing has been fed and nothing rings.
    skipping = false;
    unfedSamples = kLongAgo;
    quietSamples = kLongAgo;
    setType (requestedType);
}

void ReverbBank::setType (int n)
{
    const int t = std::clamp (n, 0, kNumReverbTypes - 1);
    if (t == type)
        return;

    const RevPreset& row = kRevPresets[(size_t) t];
    const bool sameAlgorithm = type >= 0 && algorithmOf (type) == row.algo;
    if (type >= 0 && ! sameAlgorithm)
        fade.start (type);

    type = requestedType = t;
    predelaySamples = std::max (row.predelayMs * 0.001f * fs, 1.0f);
    if (row.algo < 0)
    {
        // The tank starts clean, so that it sounds the same whichever type came before it; its
        // predelay, set above, is its own row's (none).
        if (! sameAlgorithm)
            tank->reset();
        return;
    }

    qv::Algorithm& algo = *algos[(size_t) row.algo];
    if (! sameAlgorithm)
    {
        // Its memory: a slot the type fading out (if an algorithm) does not run in.
        slots.bind (row.algo, fade.running() ? algorithmOf (fade.outgoing) : -1);
        algo.reset();
    }

    const qv::AlgoParams p = paramsForRow (row);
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

void ReverbBank::processBlock (const float* send, float* l, float* r, int numSamples, bool heard)
{
    if constexpr (kSkipSilence)
    {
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
    }

    for (int start = 0; start < numSamples;)
    {
        // A piece either fades or runs one type alone: it ends where a fade ends.
        int m = std::min (kMaxPiece, numSamples - start);
        if (fade.running())
            m = std::min (m, fade.remaining());
        runPiece (send + start, l + start, r + start, m);
        start += m;
    }
}

/** The states of the output filters after an algorithm (low-cut, high-cut and tilt), the left
    and right channel as two lanes, held in registers over a piece. Whichever types are running
    share them, designed for the current row. */
struct ReverbBank::OutputFilters
{
    explicit OutputFilters (const ReverbBank& bank)
        : lowCut (bank.lowCut[0], bank.lowCut[1]),
          highCut (bank.highCut[0], bank.highCut[1]),
          tilt (bank.tiltLow[0], bank.tiltLow[1])
    {
    }

    void storeStates (ReverbBank& bank) const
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

/** One running type over one piece: the wet signal its tank or algorithm computes for the piece's
    input, and its output through the stages its row sets (an algorithm's trim, decay gain and
    level, the output filters, its tilt, width and soft clip; the tank's level alone). The decay
    gain and the filters are the current row's, for an outgoing type too.

    Samples 0 .. computedEnd - 1 of the wet signal are computed; the caller outputs the piece's
    samples in order and none at or past computedEnd, asking computeFrom for more. The tank
    computes the whole piece in one call. An algorithm computes one call (up to its maxBlock) at
    a time, so that after a dropped sample it can be reset right there (resetAfter, valid after
    its last call only): dropAfter moves computedEnd back to the sample after the dropped one,
    and the samples from there on are computed again. */
class ReverbBank::TypeRun
{
public:
    TypeRun (ReverbBank& bank, int t, const float* inputIn, int lengthIn)
        : TypeRun (bank, kRevPresets[(size_t) t], inputIn, lengthIn)
    {
    }

    /** Computes sample i (i at most computedEnd) unless it is computed already; returns
        computedEnd, now past i. */
    int computeFrom (int i)
    {
        if (i < computedEnd)
            return computedEnd;
        if (algo == nullptr)
        {
            tank->processBlock (input, wetL, length);
            computedEnd = length;
            return computedEnd;
        }
        const int n = std::min (algo->maxBlock(), length - i);
        algo->processBlock (input + i, input + i, wetL + i, wetR + i, n);
        callStart = i;
        computedEnd = i + n;
        return computedEnd;
    }

    /** Whether the algorithm takes one sample per call now. */
    bool takesOneSample() const { return algo != nullptr && algo->maxBlock() <= 1; }

    /** Sample i (computed) of the type's output. A non-finite algorithm sample clears the
        filters, comes out as silence and returns false: the caller then calls dropAfter. */
    bool output (OutputFilters& filters, int i, float& l, float& r) const
    {
        if (algo == nullptr)
        {
            l = r = wetL[i] * level;
            return true;
        }
        __m128 v = _mm_mul_ps (_mm_setr_ps (wetL[i], wetR[i], 0.0f, 0.0f), gain);
        v = filters.highCut.process (filters.lowCut.process (v));
        if (tilted)
        {
            const __m128 low = filters.tilt.process (v);
            v = _mm_add_ps (_mm_mul_ps (lowGain, low), _mm_mul_ps (highGain, _mm_sub_ps (v, low)));
        }
        alignas (16) float c[4];
        _mm_store_ps (c, v);
        const float mid = (c[0] + c[1]) * 0.5f;
        const float side = (c[0] - c[1]) * 0.5f * width;
        l = qv::softClip (mid + side);
        r = qv::softClip (mid - side);
        if (std::isfinite (l) && std::isfinite (r))
            return true;
        filters.clearStates();
        l = r = 0.0f;
        return false;
    }

    /** Resets the algorithm right after sample i, whose output was dropped; the samples after
        it are computed again. */
    void dropAfter (int i)
    {
        algo->resetAfter (i - callStart);
        computedEnd = i + 1;
    }

private:
    TypeRun (ReverbBank& bank, const RevPreset& row, const float* inputIn, int lengthIn)
        : tank (bank.tank.get()),
          algo (row.algo < 0 ? nullptr : bank.algos[(size_t) row.algo].get()),
          input (inputIn),
          length (lengthIn),
          tilted (std::abs (row.tilt) > 0.001f),
          level (row.level),
          width (row.width),
          gain (_mm_set1_ps (row.algo < 0 ? 1.0f : kAlgoTrim[(size_t) row.algo] * bank.algoGain * row.level)),
          lowGain (_mm_set1_ps (1.0f - row.tilt * 0.5f)),
          highGain (_mm_set1_ps (1.0f + row.tilt * 0.5f))
    {
    }

    Tank* const tank;
    qv::Algorithm* const algo; ///< the row's algorithm, null for the tank row
    const float* const input;
    const int length;
    const bool tilted;
    const float level, width;
    const __m128 gain, lowGain, highGain;
    int callStart = 0;
    int computedEnd = 0;
    alignas (16) float wetL[kMaxPiece];
    alignas (16) float wetR[kMaxPiece];
};

/** outputRun during a fade, kept out of line: inlined into runPiece, the fade's loop slows the
    single type's loop, which runs far more often (by 2 to 5 % on the hall's rows). */
[[gnu::noinline]] int ReverbBank::outputFadingRun (TypeRun& current, TypeRun& outgoing, OutputFilters& filters, int i,
                                                   int end, float* l, float* r)
{
    return outputRun<true, false> (current, &outgoing, filters, i, end, l, r);
}

/** m samples (at most kMaxPiece, and no further than a fade under way) of the section: the
    predelay, then the current type and, during a fade, the outgoing type (fed silence), each
    computed as far as it goes, then their output, until the piece is done. */
void ReverbBank::runPiece (const float* send, float* l, float* r, int m)
{
    alignas (16) float delayed[kMaxPiece];
    delayPiece (send, delayed, m);

    OutputFilters filters (*this);
    TypeRun current (*this, type, delayed, m);
    if (! fade.running())
    {
        // An algorithm taking one sample per call computes it inside the run: a run per
        // sample would cost more than the states it keeps in registers save.
        for (int i = 0; i < m;)
        {
            if (current.takesOneSample())
                i = outputRun<false, true> (current, nullptr, filters, i, m, l, r);
            else
                i = outputRun<false, false> (current, nullptr, filters, i, current.computeFrom (i), l, r);
        }
    }
    else
    {
        static constexpr float silence[kMaxPiece] {};
        TypeRun outgoing (*this, fade.outgoing, silence, m);
        for (int i = 0; i < m;)
            i = outputFadingRun (current, outgoing, filters, i,
                                 std::min (current.computeFrom (i), outgoing.computeFrom (i)), l, r);
    }
    filters.storeStates (*this);
}

/** The predelay for m (at most kMaxPiece) send samples: counts them, pushes them and gives each
    sample's read. Where the ring is long enough that the later pushes cannot reach what an
    earlier read needs, all are pushed first and read four at a time. */
void ReverbBank::delayPiece (const float* send, float* delayed, int m)
{
    if constexpr (kSkipSilence)
    {
        for (int k = 0; k < m; ++k)
            countSend (send[k]);
    }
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

/** The output of samples i .. end - 1, already computed (ComputeEach: computed on the way): the
    current type's through the filters and, when Fading, the outgoing type's right after it
    through the same filters, the two mixed by the fade. Stops after a sample that a type dropped,
    whose algorithm it resets right there. Returns the sample after the last one done. */
template <bool Fading, bool ComputeEach>
int ReverbBank::outputRun (TypeRun& current, TypeRun* outgoing, OutputFilters& filters, int i, int end, float* l, float* r)
{
    for (; i < end; ++i)
    {
        if constexpr (ComputeEach)
            current.computeFrom (i);
        const bool currentKept = current.output (filters, i, l[i], r[i]);
        bool outgoingKept = true;
        if constexpr (Fading)
        {
            float pl = 0.0f, pr = 0.0f;
            outgoingKept = outgoing->output (filters, i, pl, pr);
            fade.mix (l[i], r[i], pl, pr);
        }
        if constexpr (kSkipSilence)
            countOutput (l[i], r[i]);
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

bool ReverbBank::hasRungOut() const
{
    if (fade.running() || type < 0 || unfedSamples < (int) predelay.buffer.size())
        return false;
    if (algorithmOf (type) < 0)
        return tank->peakLevel() < kQuietLevel;
    // Counted from the send, so the predelay's length is added: the algorithm may have been
    // fed that much later.
    return unfedSamples - (int) predelay.buffer.size() >= ringOutSamples && quietSamples >= samplesFor (kHoldSeconds);
}

void ReverbBank::startSkipping()
{
    const int a = algorithmOf (type);
    if (a < 0)
        tank->reset();
    else
        algos[(size_t) a]->clearSignal();
    predelay.clear();
    clearFilterStates();
    skipping = true;
}

/** Moves a skipped section on by numSamples of silence: the current type, the predelay's
    position and a fade under way (the outgoing type was cleared when the skip began or, after a
    change of algorithm, is the type that was then skipped). */
void ReverbBank::moveOnSilently (int numSamples)
{
    if (numSamples <= 0)
        return;
    idleType (type, numSamples);
    if (fade.running())
    {
        const int n = std::min (numSamples, fade.remaining());
        idleType (fade.outgoing, n);
        fade.advance (n);
    }
    predelay.skip (numSamples);
    unfedSamples = (int) std::min ((int64_t) unfedSamples + numSamples, (int64_t) kLongAgo);
    quietSamples = (int) std::min ((int64_t) quietSamples + numSamples, (int64_t) kLongAgo);
}

// The two counters run per sample inside the piece's loops: inline, as a call there costs more
// than the count.

/** Counts a send sample towards the time the section has gone unfed. */
inline void ReverbBank::countSend (float send) { unfedSamples = isFed (send) ? 0 : std::min (unfedSamples + 1, kLongAgo); }

/** Counts an output pair towards the time the section has stayed below kQuietLevel. */
inline void ReverbBank::countOutput (float l, float r)
{
    const bool loud = ! (std::abs (l) < kQuietLevel && std::abs (r) < kQuietLevel);
    quietSamples = loud ? 0 : std::min (quietSamples + 1, kLongAgo);
}

int ReverbBank::samplesFor (float seconds) const { return (int) std::min (seconds * fs, (float) kLongAgo); }

void ReverbBank::idleType (int t, int numSamples)
{
    const int a = algorithmOf (t);
    if (a < 0)
        tank->idle (numSamples);
    else
        algos[(size_t) a]->idle (numSamples);
}

void ReverbBank::clearFilterStates()
{
    for (int c = 0; c < 2; ++c)
    {
        lowCut[c].z1 = lowCut[c].z2 = 0.0f;
        highCut[c].z1 = highCut[c].z2 = 0.0f;
        tiltLow[c].state = 0.0f;
    }
}
} // namespace tw

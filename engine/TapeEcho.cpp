#include "engine/TapeEcho.h"

#include "engine/Modes.h"
#include "engine/SkipSilence.h"
#include "reverbs/Lanes.h"
#include "reverbs/Maths.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tw
{
namespace
{
// Samples the tape runs before it hands the reverb section their sends.
constexpr int kChunk = 256;

// Longest cycle of the head filters' states that idleHeadChain looks for.
constexpr int kLongestCycle = 32;

// Where heads 2 and 3 sit, in head-1 delays.
constexpr float kHead2Ratio = 1.9f;
constexpr float kHead3Ratio = 2.75f;

// The record stage, before and after its tanh: the small bias makes the saturation asymmetric,
// and the constant removes its offset at rest.
inline float recordDrive (float t) { return 2.0f * t + 0.04f; }
inline float onTape (float saturated) { return (saturated - 0.03998f) * 0.5f; }

std::uint32_t lcgStep (std::uint32_t r) { return r * 1664525u + 1013904223u; }

// Uniform value in -1..1 from the top 24 bits of a generator state.
float uniform (std::uint32_t r) { return static_cast<float> (r >> 8) * 1.1920928955078125e-7f - 1.0f; }

// One sample of the tape's random clocks: now and then (one draw in 1024) a new drift target, the
// drift gliding towards it, then the hiss's draw, returned in -1..1.
inline float randomStep (std::uint32_t& rng, float& drift, float& driftTarget, float driftCoef)
{
    std::uint32_t r = lcgStep (rng);
    if (r < 4194304u)
    {
        r = lcgStep (r);
        driftTarget = 0.6f * uniform (r);
    }
    drift += (driftTarget - drift) * driftCoef;
    rng = lcgStep (r);
    return uniform (rng);
}

float tapeSpeedFor (float rate)
{
    return 1.0f / (0.177f * std::pow (0.3898305f, std::min (std::max (rate, 0.0f), 1.0f)));
}

// The head read, inlined into the sample loop.
inline float catmullRomRead (const float* loop, int length, int writeIdx, float delay)
{
    // Written so that a non-finite delay also lands on the 2-sample minimum.
    const float d = delay >= 2.0f ? std::min (delay, static_cast<float> (length - 4)) : 2.0f;
    float p = static_cast<float> (writeIdx) - d;
    while (p < 0.0f)
        p += static_cast<float> (length);
    int q = static_cast<int> (p);
    const float f = p - static_cast<float> (q);
    // A tiny negative position plus the loop length can round up to exactly the length.
    if (q >= length)
        q -= length;

    // Neighbours wrapped by comparison: q is inside the loop, so one step is enough.
    const int qm1 = q == 0 ? length - 1 : q - 1;
    const int q1 = q + 1 < length ? q + 1 : q + 1 - length;
    const int q2 = q + 2 < length ? q + 2 : q + 2 - length;
    const float pm1 = loop[qm1];
    const float p0 = loop[q];
    const float p1 = loop[q1];
    const float p2 = loop[q2];
    const float c1 = 0.5f * (p1 - pm1);
    const float c2 = pm1 - 2.5f * p0 + 2.0f * p1 - 0.5f * p2;
    const float c3 = 0.5f * (p2 - pm1) + 1.5f * (p0 - p1);
    return ((c3 * f + c2) * f + c1) * f + p0;
}

// Preamp, on the input after its gain: soft above 0.6, the negative half a little lower.
inline float preamp (float x)
{
    const float ax = std::abs (x);
    if (ax >= 0.6f)
    {
        const float y = 0.6f + 0.4f * qv::maths::tanh ((ax - 0.6f) / 0.4f);
        x = x > 0.0f ? y : -0.97f * y;
    }
    return x;
}
} // namespace

TapeEcho::TapeEcho()
{
    // Until prepare these filters hold still rather than pass their input.
    for (auto* f : { &fbHp, &dcBlock, &lp1, &lp2 })
        f->coef = 0.0f;
}

void TapeEcho::setSettings (const Settings& s)
{
    cur = s;
    bank.setType (s.revType);
    if (dirty || s.bass != prev.bass || s.treble != prev.treble || s.tapeAge != prev.tapeAge)
        recomputeFilters (s);
}

void TapeEcho::recomputeFilters (const Settings& s)
{
    const double rate = static_cast<double> (fs);
    bassShelf.setLowShelf (120.0, 15.0 * static_cast<double> (s.bass), rate);
    trebleShelf.setHighShelf (2800.0, 15.0 * static_cast<double> (s.treble), rate);

    const float f1 = 7500.0f * std::pow (0.29333333f, s.tapeAge);
    lp1.setCutoff (f1, fs);
    // Written out: setCutoff (1.4f * f1) would round the product differently.
    lp2.coef = 1.0f - std::exp (-qv::twoPi<float> * 1.4f * f1 / fs);

    prev = s;
    dirty = false;
}

void TapeEcho::prepare (float sampleRate)
{
    fs = sampleRate;
    tapeLoop.assign (static_cast<size_t> (fs * 0.62f) + 8, 0.0f);
    writeIdx = 0;
    speed = tapeSpeedFor (cur.rate);

    fbHp.setCutoff (40.0f, fs);
    fbHp.state = 0.0f;
    dcBlock.setCutoff (45.0f, fs);
    dcBlock.state = 0.0f;
    lp1.state = 0.0f;
    lp2.state = 0.0f;
    for (auto* bq : { &headBump, &bassShelf, &trebleShelf })
        bq->z1 = bq->z2 = 0.0f;
    // The head bump depends on the rate alone.
    headBump.setPeak (110.0, 2.0, 0.9, static_cast<double> (fs));

    bank.prepare (fs);

    wowPhase = 0.0f;
    flutterPhase = 0.31f;
    flutter2Phase = 0.31f * 2.13f;
    drift = 0.0f;
    driftTarget = 0.0f;

    dirty = true;
    setSettings (cur);
}

float TapeEcho::readHead (const float* loop, int length, int writeIdx, float delay)
{
    return catmullRomRead (loop, length, writeIdx, delay);
}

/** What one process call derives from the settings, shared by its chunks. */
struct TapeEcho::Controls
{
    ModeRow row;
    float headNorm;
    float targetSpeed;
    float glide;
    float wowDepth;
    float flutterDepth;
    float hissLevel;
    float feedback;
    float wowInc;
    float flutterInc;
    float flutter2Inc;
    float driftCoef;
};

void TapeEcho::process (const float* mono, float* outL, float* outR, int numSamples)
{
    const int L = static_cast<int> (tapeLoop.size());
    if (L == 0)
    {
        std::fill (outL, outL + std::max (numSamples, 0), 0.0f);
        std::fill (outR, outR + std::max (numSamples, 0), 0.0f);
        return;
    }

    Controls c;
    c.row = kModes[static_cast<size_t> (std::clamp (cur.mode, 0, kNumModes - 1))];
    const int count = int (c.row.head1) + int (c.row.head2) + int (c.row.head3);
    const bool anyHead = count > 0;
    c.headNorm = count >= 2 ? std::pow (static_cast<float> (count), -0.8f) : 1.0f;
    c.targetSpeed = tapeSpeedFor (cur.rate);
    c.glide = 1.0f - std::exp (-1.0f / (0.12f * fs));
    const float a = cur.tapeAge;
    c.wowDepth = 0.0038f * (a * a) + 0.004f * a + 0.0012f;
    c.flutterDepth = 0.0014f * (a * a) + 0.0014f * a + 0.0004f;
    c.hissLevel = 0.00016f * (a * a) + 0.0001f * a + 0.00001f;
    const float i = cur.intensity;
    c.feedback = 1.58f * i + 0.25f * (i * i * i * i);
    c.wowInc = 0.72f / fs;
    c.flutterInc = 6.3f / fs;
    c.flutter2Inc = c.flutterInc * 2.13f;
    c.driftCoef = 1.0f / (0.9f * fs);
    const float revGain = c.row.reverb ? 2.2f * cur.reverbVol : 0.0f;
    const float outGain = cur.output;

    // Each chunk runs the tape up to the record stage, then the reverb section, which feeds
    // nothing back, takes the chunk's sends in one call, so that a skipped section costs nothing
    // per sample.
    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int m = std::min (kChunk, numSamples - start);
        alignas (16) float sends[kChunk], mixes[kChunk], revL[kChunk], revR[kChunk];

        if (anyHead)
            run<true> (c, mono + start, m, mixes, sends);
        else
            run<false> (c, mono + start, m, mixes, sends);

        bank.processBlock (sends, revL, revR, m, c.row.reverb);

        for (int k = 0; k < m; ++k)
        {
            outL[start + k] = (revL[k] * revGain + mixes[k]) * outGain;
            outR[start + k] = (revR[k] * revGain + mixes[k]) * outGain;
        }
    }
}

// Inlined into the sample loops that call it.
__attribute__ ((always_inline)) inline float TapeEcho::headChain (float y)
{
    lp1.process (y);
    lp2.process (lp1.state);
    y = lp2.state;

    y = headBump.process (y);
    y = bassShelf.process (y);
    y = trebleShelf.process (y);

    dcBlock.process (y);
    return y - dcBlock.state;
}

std::array<std::uint32_t, 9> TapeEcho::headChainBits() const
{
    std::array<std::uint32_t, 9> bits {};
    size_t n = 0;
    for (const float v : { lp1.state, lp2.state, headBump.z1, headBump.z2, bassShelf.z1, bassShelf.z2,
                           trebleShelf.z1, trebleShelf.z2, dcBlock.state })
        bits[n++] = std::bit_cast<std::uint32_t> (v);
    return bits;
}

void TapeEcho::idleHeadChain (int numSamples)
{
    // No head read: the chain hears the empty sum, +0, and its output is not used. Its states
    // decay until they stop moving: to exactly zero, or, with denormals flushed, to values a
    // little above the smallest normal number that each update leaves as they are or that repeat
    // every few samples. Within this call the coefficients and the input stay the same, so once
    // the states come back to their bits of p steps earlier they repeat with period p, and only
    // the remaining steps modulo p need computing. Longer cycles and states still moving run on
    // as ever.
    int k = 0;
    if constexpr (kSkipSilence)
    {
        const auto start = headChainBits();
        const int probe = std::min (numSamples, kLongestCycle);
        while (k < probe)
        {
            headChain (0.0f);
            ++k;
            if (headChainBits() == start)
            {
                for (int rest = (numSamples - k) % k; rest > 0; --rest)
                    headChain (0.0f);
                return;
            }
        }
    }
    for (; k < numSamples; ++k)
        headChain (0.0f);
}

void TapeEcho::recordStage (float* records, int m)
{
    qv::maths::tanh (records, records, m);
    const int L = static_cast<int> (tapeLoop.size());
    float* loop = tapeLoop.data();
    // In runs up to the loop's end, so that each run vectorises.
    for (int k = 0; k < m;)
    {
        const int run = std::min (m - k, L - writeIdx);
        float* to = loop + writeIdx;
        for (int j = 0; j < run; ++j)
            to[j] = onTape (records[k + j]);
        k += run;
        writeIdx += run;
        if (writeIdx == L)
            writeIdx = 0;
    }
}

template <bool heads>
void TapeEcho::run (Controls c, const float* mono, int m, float* mixes, float* sends)
{
    const int L = static_cast<int> (tapeLoop.size());
    float* loop = tapeLoop.data();
    const ModeRow row = c.row;
    const bool echoSend = cur.echoSend, cancel = cur.cancel, dry = cur.dry;
    const float echoGain = 1.6f * cur.echoVol;
    alignas (16) float x[kChunk], hiss[kChunk], delays[kChunk], records[kChunk];

    // The chunk runs in stages: first the preamp, its saturation only where some sample reaches
    // it; then, with heads, what does not depend on the signal (the tape's clocks, the head
    // delays, the hiss), with the sines taken over whole arrays; then the signal sample by sample
    // up to the record stage; then the record stage's tanh over the chunk, written to the tape.
    // The last stage may wait because no head reads a sample recorded in the same chunk while the
    // shortest head delay exceeds the chunk (it is thousands of samples at any usual rate);
    // otherwise each sample is recorded at once. Without heads the clocks run in the signal loop,
    // in the shadow of the feedback high-pass, and the head filters, fed only zeros, idle.
    const float input = cur.input;
    int hot = 0;
    for (int k = 0; k < m; ++k)
    {
        x[k] = mono[k] * input;
        hot |= std::abs (x[k]) >= 0.6f ? 1 : 0;
    }
    if (hot)
        for (int k = 0; k < m; ++k)
            x[k] = preamp (x[k]);

    // The tape's clocks in locals, so that the stores to the arrays do not make the compiler
    // reload them every sample. The speed glide is left out once a step no longer moves the
    // speed: every later step of the call then leaves it as it is.
    float wow = wowPhase, flutter = flutterPhase, flutter2 = flutter2Phase, sp = speed;
    float dr = drift, drTarget = driftTarget;
    std::uint32_t r0 = rng;
    const bool gliding = std::bit_cast<std::uint32_t> (sp + (c.targetSpeed - sp) * c.glide)
                         != std::bit_cast<std::uint32_t> (sp);
    // One sample of the clocks; returns the hiss.
    const auto stepClocks = [&] {
        qv::stepPhase (wow, c.wowInc);
        qv::stepPhase (flutter, c.flutterInc);
        qv::stepPhase (flutter2, c.flutter2Inc);
        if (gliding)
            sp += (c.targetSpeed - sp) * c.glide;
        return c.hissLevel * randomStep (r0, dr, drTarget, c.driftCoef);
    };

    bool recordLater = true;
    if constexpr (heads)
    {
        alignas (16) float s1[kChunk], s2[kChunk], s3[kChunk], speeds[kChunk], drifts[kChunk];
        for (int k = 0; k < m; ++k)
        {
            hiss[k] = stepClocks();
            s1[k] = qv::twoPi<float> * wow;
            s2[k] = qv::twoPi<float> * flutter;
            s3[k] = qv::twoPi<float> * flutter2 + 1.0f;
            speeds[k] = sp;
            drifts[k] = dr;
        }
        qv::maths::sin (s1, s1, m);
        qv::maths::sin (s2, s2, m);
        qv::maths::sin (s3, s3, m);

        float shortest = static_cast<float> (L);
        for (int k = 0; k < m; ++k)
        {
            const float mod = 1.0f + (0.4f * drifts[k] + s1[k]) * c.wowDepth + (0.35f * s3[k] + s2[k]) * c.flutterDepth;
            delays[k] = ((1.0f / speeds[k]) / mod) * fs;
            // Written so that a NaN delay counts as the shortest.
            shortest = delays[k] >= shortest ? shortest : delays[k];
        }
        recordLater = shortest >= static_cast<float> (m + 2);
    }
    else
    {
        idleHeadChain (m);
    }

    qv::OnePole hp = fbHp;
    int w = writeIdx;
    alignas (16) float echoes[kChunk];
    for (int k = 0; k < m; ++k)
    {
        // Without heads the echo is +0 throughout, and each product with it a zero (or NaN for a
        // non-finite factor), as with heads.
        float e = 0.0f;
        if constexpr (heads)
        {
            const float D1 = delays[k];
            float y = 0.0f;
            if (row.head1)
                y += catmullRomRead (loop, L, w, D1);
            if (row.head2)
                y += catmullRomRead (loop, L, w, kHead2Ratio * D1);
            if (row.head3)
                y += catmullRomRead (loop, L, w, kHead3Ratio * D1);
            e = headChain (y * c.headNorm);
            echoes[k] = cancel ? 0.0f : e;
        }
        else
        {
            hiss[k] = stepClocks();
        }

        float t = (echoSend ? x[k] : 0.0f) + c.feedback * e;
        if (cancel)
            t = 0.0f;
        hp.process (t);
        t = t - hp.state;
        t = t + hiss[k];

        records[k] = recordDrive (t);
        if constexpr (heads)
        {
            if (! recordLater)
                loop[w] = onTape (qv::maths::tanh (records[k]));
            if (++w == L)
                w = 0;
        }
    }

    // The echo and dry mix and the sends: a loop of their own, which the compiler vectorises.
    for (int k = 0; k < m; ++k)
    {
        const float echo = heads ? echoes[k] : 0.0f;
        mixes[k] = echoGain * echo + (dry ? x[k] : 0.0f);
        sends[k] = row.reverb ? 0.8f * echo + x[k] : 0.0f;
    }

    fbHp = hp;
    wowPhase = wow;
    flutterPhase = flutter;
    flutter2Phase = flutter2;
    speed = sp;
    drift = dr;
    driftTarget = drTarget;
    rng = r0;

    // The record stage moves the write position on itself.
    if (recordLater)
        recordStage (records, m);
    else
        writeIdx = w;
}
} // namespace tw

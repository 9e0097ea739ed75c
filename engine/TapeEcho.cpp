#include "engine/TapeEcho.h"

#include "engine/Modes.h"
#include "reverbs/Maths.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tw
{
namespace
{
constexpr float kTwoPi = 6.2831855f;

// Samples the tape runs before it hands the reverb section their sends.
constexpr int kChunk = 256;

std::uint32_t lcgStep (std::uint32_t r) { return r * 1664525u + 1013904223u; }

// Uniform value in -1..1 from the top 24 bits of a generator state.
float uniform (std::uint32_t r) { return static_cast<float> (r >> 8) * 1.1920928955078125e-7f - 1.0f; }

float tapeSpeedFor (float rate)
{
    return 1.0f / (0.177f * std::pow (0.3898305f, std::min (std::max (rate, 0.0f), 1.0f)));
}

struct Coefs
{
    double b0, b1, b2, a0, a1, a2;
};

void store (qv::Biquad& bq, const Coefs& c)
{
    bq.b0 = static_cast<float> (c.b0 / c.a0);
    bq.b1 = static_cast<float> (c.b1 / c.a0);
    bq.b2 = static_cast<float> (c.b2 / c.a0);
    bq.a1 = static_cast<float> (c.a1 / c.a0);
    bq.a2 = static_cast<float> (c.a2 / c.a0);
}

// Cookbook shelves with a shelf slope of 0.8, designed in double precision so that the gentle
// low corner stays accurate at high sample rates.
Coefs lowShelf (double hz, double gainDb, double fs)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * hz / fs;
    const double cs = std::cos (w0);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt ((A + 1.0 / A) * 0.25 + 2.0);
    const double k = 2.0 * std::sqrt (A) * alpha;
    return { A * ((A + 1.0) - (A - 1.0) * cs + k), 2.0 * A * ((A - 1.0) - (A + 1.0) * cs),
             A * ((A + 1.0) - (A - 1.0) * cs - k), (A + 1.0) + (A - 1.0) * cs + k,
             -2.0 * ((A - 1.0) + (A + 1.0) * cs), (A + 1.0) + (A - 1.0) * cs - k };
}

Coefs highShelf (double hz, double gainDb, double fs)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * hz / fs;
    const double cs = std::cos (w0);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt ((A + 1.0 / A) * 0.25 + 2.0);
    const double k = 2.0 * std::sqrt (A) * alpha;
    return { A * ((A + 1.0) + (A - 1.0) * cs + k), -2.0 * A * ((A - 1.0) + (A + 1.0) * cs),
             A * ((A + 1.0) + (A - 1.0) * cs - k), (A + 1.0) - (A - 1.0) * cs + k,
             2.0 * ((A - 1.0) - (A + 1.0) * cs), (A + 1.0) - (A - 1.0) * cs - k };
}

Coefs peak (double hz, double A, double q, double fs)
{
    const double w0 = 2.0 * std::numbers::pi * hz / fs;
    const double cs = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    return { 1.0 + alpha * A, -2.0 * cs, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cs, 1.0 - alpha / A };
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
    store (bassShelf, lowShelf (120.0, 15.0 * static_cast<double> (s.bass), rate));
    store (trebleShelf, highShelf (2800.0, 15.0 * static_cast<double> (s.treble), rate));

    const float f1 = 7500.0f * std::pow (0.29333333f, s.tapeAge);
    lp1.setCutoff (f1, fs);
    // Written out: setCutoff (1.4f * f1) would round the product differently.
    lp2.coef = 1.0f - std::exp (-kTwoPi * 1.4f * f1 / fs);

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
    store (headBump, peak (110.0, std::pow (10.0, 0.05), 0.9, static_cast<double> (fs)));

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

void TapeEcho::process (const float* mono, float* outL, float* outR, int numSamples)
{
    const int L = static_cast<int> (tapeLoop.size());
    if (L == 0)
    {
        std::fill (outL, outL + std::max (numSamples, 0), 0.0f);
        std::fill (outR, outR + std::max (numSamples, 0), 0.0f);
        return;
    }

    const ModeRow& row = kModes[static_cast<size_t> (std::clamp (cur.mode, 0, kNumModes - 1))];
    const int count = int (row.head1) + int (row.head2) + int (row.head3);
    const bool anyHead = count > 0;
    const float headNorm = count >= 2 ? std::pow (static_cast<float> (count), -0.8f) : 1.0f;
    const float targetSpeed = tapeSpeedFor (cur.rate);
    const float glide = 1.0f - std::exp (-1.0f / (0.12f * fs));
    const float a = cur.tapeAge;
    const float wowDepth = 0.0038f * (a * a) + 0.004f * a + 0.0012f;
    const float flutterDepth = 0.0014f * (a * a) + 0.0014f * a + 0.0004f;
    const float hissLevel = 0.00016f * (a * a) + 0.0001f * a + 0.00001f;
    const float i = cur.intensity;
    const float feedback = 1.58f * i + 0.25f * (i * i * i * i);
    const float revGain = row.reverb ? 2.2f * cur.reverbVol : 0.0f;

    const float wowInc = 0.72f / fs;
    const float flutterInc = 6.3f / fs;
    const float flutter2Inc = flutterInc * 2.13f;
    const float driftCoef = 1.0f / (0.9f * fs);
    const float* loop = tapeLoop.data();

    // Each chunk runs in stages: first what does not depend on the signal (tape speed, wow,
    // flutter and drift, the head delays, the hiss), with the sines taken over whole arrays; then
    // the signal sample by sample up to the record stage; then the record stage's tanh over the
    // chunk, written to the tape. The last stage may wait because no head reads a sample recorded
    // in the same chunk while the shortest head delay exceeds the chunk (it is thousands of
    // samples at any usual rate); otherwise each sample is recorded at once. Last, the reverb
    // section, which feeds nothing back, takes the chunk's sends in one call, so that a skipped
    // section costs nothing per sample.
    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int m = std::min (kChunk, numSamples - start);
        alignas (16) float delays[kChunk], hiss[kChunk], s1[kChunk], s2[kChunk], s3[kChunk];
        alignas (16) float records[kChunk], sends[kChunk], mixes[kChunk], revL[kChunk], revR[kChunk];

        for (int k = 0; k < m; ++k)
        {
            wowPhase += wowInc;
            if (wowPhase >= 1.0f)
                wowPhase -= 1.0f;
            flutterPhase += flutterInc;
            if (flutterPhase >= 1.0f)
                flutterPhase -= 1.0f;
            flutter2Phase += flutter2Inc;
            if (flutter2Phase >= 1.0f)
                flutter2Phase -= 1.0f;
            s1[k] = kTwoPi * wowPhase;
            s2[k] = kTwoPi * flutterPhase;
            s3[k] = kTwoPi * flutter2Phase + 1.0f;
        }
        // Wow and flutter only move the heads: with none heard their sines are not needed.
        if (anyHead)
        {
            qv::maths::sin (s1, s1, m);
            qv::maths::sin (s2, s2, m);
            qv::maths::sin (s3, s3, m);
        }

        float shortest = static_cast<float> (L);
        for (int k = 0; k < m; ++k)
        {
            speed += (targetSpeed - speed) * glide;

            std::uint32_t r = lcgStep (rng);
            if (r < 4194304u)
            {
                r = lcgStep (r);
                driftTarget = 0.6f * uniform (r);
            }
            drift += (driftTarget - drift) * driftCoef;
            if (anyHead)
            {
                const float mod = 1.0f + (0.4f * drift + s1[k]) * wowDepth + (0.35f * s3[k] + s2[k]) * flutterDepth;
                delays[k] = ((1.0f / speed) / mod) * fs;
                // Written so that a NaN delay counts as the shortest.
                shortest = delays[k] >= shortest ? shortest : delays[k];
            }

            r = lcgStep (r);
            rng = r;
            hiss[k] = hissLevel * uniform (r);
        }
        const bool recordLater = ! anyHead || shortest >= static_cast<float> (m + 2);

        int w = writeIdx;
        for (int k = 0; k < m; ++k)
        {
            // Preamp: soft above 0.6, the negative half a little lower.
            float x = mono[start + k] * cur.input;
            const float ax = std::abs (x);
            if (ax >= 0.6f)
            {
                const float y = 0.6f + 0.4f * qv::maths::tanh ((ax - 0.6f) / 0.4f);
                x = x > 0.0f ? y : -0.97f * y;
            }

            const float D1 = anyHead ? delays[k] : 0.0f;
            float y = 0.0f;
            if (row.head1)
                y += catmullRomRead (loop, L, w, D1);
            if (row.head2)
                y += catmullRomRead (loop, L, w, 1.9f * D1);
            if (row.head3)
                y += catmullRomRead (loop, L, w, 2.75f * D1);
            y = y * headNorm;

            lp1.process (y);
            lp2.process (lp1.state);
            y = lp2.state;

            y = headBump.process (y);
            y = bassShelf.process (y);
            y = trebleShelf.process (y);

            dcBlock.process (y);
            y = y - dcBlock.state;

            const float e = anyHead ? y : 0.0f;

            float t = (cur.echoSend ? x : 0.0f) + feedback * e;
            if (cur.cancel)
                t = 0.0f;
            fbHp.process (t);
            t = t - fbHp.state;
            t = t + hiss[k];

            // The small bias makes the saturation asymmetric; the constant removes its offset at rest.
            records[k] = 2.0f * t + 0.04f;
            if (! recordLater)
                tapeLoop[static_cast<size_t> (w)] = (qv::maths::tanh (records[k]) - 0.03998f) * 0.5f;
            if (++w == L)
                w = 0;

            const float echo = cur.cancel ? 0.0f : e;
            mixes[k] = 1.6f * cur.echoVol * echo + (cur.dry ? x : 0.0f);
            sends[k] = row.reverb ? 0.8f * echo + x : 0.0f;
        }

        if (recordLater)
        {
            qv::maths::tanh (records, records, m);
            for (int k = 0; k < m; ++k)
            {
                tapeLoop[static_cast<size_t> (writeIdx)] = (records[k] - 0.03998f) * 0.5f;
                if (++writeIdx == L)
                    writeIdx = 0;
            }
        }
        writeIdx = w;

        bank.processBlock (sends, revL, revR, m, row.reverb);

        for (int k = 0; k < m; ++k)
        {
            outL[start + k] = (revL[k] * revGain + mixes[k]) * cur.output;
            outR[start + k] = (revR[k] * revGain + mixes[k]) * cur.output;
        }
    }
}
} // namespace tw

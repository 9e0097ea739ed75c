#include "engine/SpringTank.h"

#include "reverbs/Lanes.h"
#include "reverbs/OnePoleLanes.h"
#include "reverbs/Maths.h"

#include "reverbs/Simd.h"

#include <algorithm>
#include <cmath>

namespace tw
{
namespace
{
constexpr float kLineSeconds[3] = { 0.0331f, 0.0397f, 0.0463f };
constexpr float kDiffuserSeconds[3] = { 0.0071f, 0.0043f, 0.0023f };
constexpr float kDiffuserGain = 0.6f;
/** Level of the diffused input fed into the lines. */
constexpr float kInputLevel = 0.6f;
constexpr float kDispersion = 0.58f;
constexpr float kInputCornerHz = 180.0f;
constexpr float kDampingHz = 4200.0f;
/** The loop gain swings by kGainSwing about kGainCentre at kModulationHz. */
constexpr float kGainCentre = 0.82f;
constexpr float kGainSwing = 0.015f;
constexpr float kModulationHz = 0.37f;
/** Share of the undamped return in each line's output. */
constexpr float kDirectReturn = 0.35f;
constexpr float kOutputLevel = 0.5f;
constexpr double kOutputCornerHz = 5200.0;
} // namespace

void SpringTank::prepare (float sampleRate)
{
    fs = sampleRate;
    std::fill (&dispersion[0][0], &dispersion[0][0] + kDispersionStages * 4, 0.0f);

    for (int n = 0; n < 3; ++n)
    {
        auto& line = springs[(size_t) n];
        line.delay.assign ((size_t) (fs * kLineSeconds[n]) + 2, 0.0f);
        line.writeIdx = 0;
        line.damping.state = 0.0f;
        line.damping.setCutoff (kDampingHz, fs);
        line.lfoPhase = (float) n / 3.0f;

        auto& diffuser = diffusers[(size_t) n];
        diffuser.buffer.assign ((size_t) (fs * kDiffuserSeconds[n]) + 1, 0.0f);
        diffuser.index = 0;
    }

    phaseStep = kModulationHz / fs;

    inputHp.state = 0.0f;
    inputHp.setCutoff (kInputCornerHz, fs);

    // Designed in double precision. The corner is held below Nyquist: at low sample rates an
    // unlimited 5200 Hz design would put the poles outside the unit circle.
    const double rate = (double) fs;
    const double fc = std::min (kOutputCornerHz, 0.45 * rate);
    const double w0 = qv::twoPi<double> * fc / rate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / 1.2;
    const double a0 = 1.0 + alpha;
    outputLp.b0 = (float) (((1.0 - c) * 0.5) / a0);
    outputLp.b1 = (float) ((1.0 - c) / a0);
    outputLp.b2 = outputLp.b0;
    outputLp.a1 = (float) ((-2.0 * c) / a0);
    outputLp.a2 = (float) ((1.0 - alpha) / a0);
    outputLp.z1 = 0.0f;
    outputLp.z2 = 0.0f;
}

void SpringTank::reset()
{
    for (auto& line : springs)
    {
        std::fill (line.delay.begin(), line.delay.end(), 0.0f);
        line.damping.state = 0.0f;
    }
    std::fill (&dispersion[0][0], &dispersion[0][0] + kDispersionStages * 4, 0.0f);
    for (auto& diffuser : diffusers)
        std::fill (diffuser.buffer.begin(), diffuser.buffer.end(), 0.0f);
    inputHp.state = 0.0f;
    outputLp.z1 = 0.0f;
    outputLp.z2 = 0.0f;
}

float SpringTank::diffuse (float in)
{
    inputHp.process (in);
    float u = in - inputHp.state;

    for (auto& diffuser : diffusers)
    {
        const float d = diffuser.buffer[(size_t) diffuser.index];
        const float v = u + kDiffuserGain * d;
        diffuser.buffer[(size_t) diffuser.index] = v;
        if (++diffuser.index == (int32_t) diffuser.buffer.size())
            diffuser.index = 0;
        u = d - kDiffuserGain * v;
    }

    return kInputLevel * u;
}

void SpringTank::processBlock (const float* in, float* out, int numSamples)
{
    // No line is shorter than a piece, so every sample a piece reads from the lines was written
    // before the piece began: each stage of the loop can run over the whole piece in turn.
    const int piece = (int) std::min ({ (size_t) kPiece, springs[0].delay.size(), springs[1].delay.size(),
                                        springs[2].delay.size() });
    for (int start = 0; start < numSamples; start += piece)
    {
        const int m = std::min (piece, numSamples - start);
        alignas (16) float xs[kPiece];
        __m128 ds[kPiece], ys[kPiece];
        startPiece (in + start, xs, ds, ys, m);
        disperse (ys, m);
        finishPiece (xs, ds, ys, out + start, m);
    }
}

void SpringTank::startPiece (const float* in, float* xs, __m128* ds, __m128* ys, int m)
{
    int32_t idx[3] = { springs[0].writeIdx, springs[1].writeIdx, springs[2].writeIdx };
    for (int k = 0; k < m; ++k)
    {
        xs[k] = diffuse (in[k]);
        ds[k] = _mm_setr_ps (springs[0].delay[(size_t) idx[0]], springs[1].delay[(size_t) idx[1]],
                             springs[2].delay[(size_t) idx[2]], 0.0f);
        ys[k] = ds[k];
        for (size_t n = 0; n < 3; ++n)
            if (++idx[n] == (int32_t) springs[n].delay.size())
                idx[n] = 0;
    }
}

void SpringTank::disperse (__m128* ys, int m)
{
    // One section's step at one sample.
    const __m128 a = _mm_set1_ps (kDispersion);
    auto step = [a] (__m128& w, __m128& y) {
        const __m128 wNew = _mm_sub_ps (y, _mm_mul_ps (a, w));
        y = _mm_add_ps (_mm_mul_ps (a, wNew), w);
        w = wNew;
    };

    // Four sections at a time in a wavefront: section j of the four works on sample k - j, so
    // the four recursions run side by side; each still sees its samples in order.
    for (int s = 0; s < kDispersionStages; s += 4)
    {
        __m128 w0 = _mm_load_ps (dispersion[s]);
        __m128 w1 = _mm_load_ps (dispersion[s + 1]);
        __m128 w2 = _mm_load_ps (dispersion[s + 2]);
        __m128 w3 = _mm_load_ps (dispersion[s + 3]);
        for (int k = 0; k < m + 3; ++k)
        {
            if (k >= 3 && k - 3 < m)
                step (w3, ys[k - 3]);
            if (k >= 2 && k - 2 < m)
                step (w2, ys[k - 2]);
            if (k >= 1 && k - 1 < m)
                step (w1, ys[k - 1]);
            if (k < m)
                step (w0, ys[k]);
        }
        _mm_store_ps (dispersion[s], w0);
        _mm_store_ps (dispersion[s + 1], w1);
        _mm_store_ps (dispersion[s + 2], w2);
        _mm_store_ps (dispersion[s + 3], w3);
    }
}

void SpringTank::finishPiece (const float* xs, const __m128* ds, const __m128* ys, float* out, int m)
{
    // The damping and the phases with the three lines as lanes, then the sines and tanh over
    // arrays of the three lines' values, then the writes and the sum of what returns.
    alignas (16) float lps[kPiece][4], returned[kPiece][4];
    float args[3 * kPiece];

    qv::OnePoleLanes damping (springs[0].damping, springs[1].damping, springs[2].damping);
    const __m128 step = _mm_set1_ps (phaseStep);
    __m128 phase = qv::gatherLanes<&Line::lfoPhase> (springs[0], springs[1], springs[2]);
    for (int k = 0; k < m; ++k)
    {
        const __m128 state = damping.process (ys[k]);
        _mm_store_ps (lps[k], state);
        _mm_store_ps (returned[k], _mm_add_ps (_mm_mul_ps (_mm_set1_ps (kDirectReturn), ds[k]), state));

        qv::stepPhase (phase, step);
        alignas (16) float radians[4];
        _mm_store_ps (radians, _mm_mul_ps (_mm_set1_ps (qv::twoPi<float>), phase));
        for (int n = 0; n < 3; ++n)
            args[3 * k + n] = radians[n];
    }
    damping.storeStates (springs[0].damping, springs[1].damping, springs[2].damping);
    qv::scatterLanes<&Line::lfoPhase> (phase, springs[0], springs[1], springs[2]);

    qv::maths::sin (args, args, 3 * m);
    for (int k = 0; k < m; ++k)
        for (int n = 0; n < 3; ++n)
        {
            const float g = kGainCentre + kGainSwing * args[3 * k + n];
            args[3 * k + n] = g * lps[k][n] + xs[k];
        }
    qv::maths::tanh (args, args, 3 * m);

    for (int k = 0; k < m; ++k)
    {
        float sum = 0.0f;
        for (size_t n = 0; n < 3; ++n)
        {
            Line& line = springs[n];
            line.delay[(size_t) line.writeIdx] = args[3 * k + (int) n];
            if (++line.writeIdx == (int32_t) line.delay.size())
                line.writeIdx = 0;
            sum += returned[k][n];
        }
        out[k] = outputLp.process (kOutputLevel * sum);
    }
}

void SpringTank::idle (int numSamples)
{
    if (numSamples <= 0)
        return;
    for (auto& line : springs)
    {
        const int32_t length = (int32_t) line.delay.size();
        if (length > 0)
            line.writeIdx = (int32_t) ((line.writeIdx + (int64_t) numSamples) % length);
    }

    // Stepped one sample at a time, the lines as lanes, so that the phases round as they do while
    // processing.
    const __m128 step = _mm_set1_ps (phaseStep);
    __m128 phase = qv::gatherLanes<&Line::lfoPhase> (springs[0], springs[1], springs[2]);
    for (int n = 0; n < numSamples; ++n)
        qv::stepPhase (phase, step);
    qv::scatterLanes<&Line::lfoPhase> (phase, springs[0], springs[1], springs[2]);
    for (auto& diffuser : diffusers)
    {
        const int32_t length = (int32_t) diffuser.buffer.size();
        if (length > 0)
            diffuser.index = (int32_t) ((diffuser.index + (int64_t) numSamples) % length);
    }
}

float SpringTank::peakLevel() const
{
    // A NaN anywhere makes the result NaN, which no threshold test passes.
    float peak = 0.0f;
    auto take = [&peak] (float v) {
        const float a = std::abs (v);
        peak = (a > peak || a != a) ? a : peak;
    };
    auto scan = [&take] (const float* v, size_t n) {
        for (size_t i = 0; i < n; ++i)
            take (v[i]);
    };
    take (inputHp.state);
    take (outputLp.z1);
    take (outputLp.z2);
    for (const auto& line : springs)
    {
        scan (line.delay.data(), line.delay.size());
        take (line.damping.state);
    }
    for (const auto& diffuser : diffusers)
        scan (diffuser.buffer.data(), diffuser.buffer.size());
    scan (&dispersion[0][0], kDispersionStages * 4);
    return peak;
}
} // namespace tw

#include "engine/SpringTank.h"

#include "reverbs/Maths.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tw
{
namespace
{
constexpr float kLineSeconds[3] = { 0.0331f, 0.0397f, 0.0463f };
constexpr float kDiffuserSeconds[3] = { 0.0071f, 0.0043f, 0.0023f };
constexpr float kDiffuserGain = 0.6f;
constexpr float kDispersion = 0.58f;
constexpr double kOutputCornerHz = 5200.0;
} // namespace

void SpringTank::prepare (float sampleRate)
{
    fs = sampleRate;

    for (int n = 0; n < 3; ++n)
    {
        auto& line = springs[(size_t) n];
        line.delay.assign ((size_t) (fs * kLineSeconds[n]) + 2, 0.0f);
        line.writeIdx = 0;
        line.dispersion.fill (0.0f);
        line.damping.state = 0.0f;
        line.damping.setCutoff (4200.0f, fs);
        line.lfoPhase = (float) n / 3.0f;

        auto& diffuser = diffusers[(size_t) n];
        diffuser.buffer.assign ((size_t) (fs * kDiffuserSeconds[n]) + 1, 0.0f);
        diffuser.index = 0;
    }

    phaseStep = 0.37f / fs;

    inputHp.state = 0.0f;
    inputHp.setCutoff (180.0f, fs);

    // Designed in double precision. The corner is held below Nyquist: at low sample rates an
    // unlimited 5200 Hz design would put the poles outside the unit circle.
    const double rate = (double) fs;
    const double fc = std::min (kOutputCornerHz, 0.45 * rate);
    const double w0 = 2.0 * std::numbers::pi * fc / rate;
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
        line.dispersion.fill (0.0f);
        line.damping.state = 0.0f;
    }
    for (auto& diffuser : diffusers)
        std::fill (diffuser.buffer.begin(), diffuser.buffer.end(), 0.0f);
    inputHp.state = 0.0f;
    outputLp.z1 = 0.0f;
    outputLp.z2 = 0.0f;
}

float SpringTank::processSample (float in)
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

    const float x = 0.6f * u;
    float sum = 0.0f;

    for (auto& line : springs)
    {
        const float d = line.delay[(size_t) line.writeIdx];

        float y = d;
        for (auto& w : line.dispersion)
        {
            const float wNew = y - kDispersion * w;
            y = kDispersion * wNew + w;
            w = wNew;
        }

        const float lp = line.damping.process (y);

        line.lfoPhase += phaseStep;
        if (line.lfoPhase >= 1.0f)
            line.lfoPhase -= 1.0f;
        const float g = 0.82f + 0.015f * qv::maths::sin (6.2831855f * line.lfoPhase);

        line.delay[(size_t) line.writeIdx] = qv::maths::tanh (g * lp + x);
        if (++line.writeIdx == (int32_t) line.delay.size())
            line.writeIdx = 0;

        sum += 0.35f * d + lp;
    }

    return outputLp.process (0.5f * sum);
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
        // Stepped one sample at a time so that the phase rounds as it does while processing.
        float phase = line.lfoPhase;
        for (int n = 0; n < numSamples; ++n)
        {
            phase += phaseStep;
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
        line.lfoPhase = phase;
    }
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
        scan (line.dispersion.data(), line.dispersion.size());
        take (line.damping.state);
    }
    for (const auto& diffuser : diffusers)
        scan (diffuser.buffer.data(), diffuser.buffer.size());
    return peak;
}
} // namespace tw

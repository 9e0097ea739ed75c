#pragma once

#include <random>

#include <xmmintrin.h>

// Test support shared by the DSP tests: the audio thread's floating-point mode and a seeded noise
// source.
namespace dsptest
{
/** Flush-to-zero and denormals-are-zero while in scope, as the processor sets them on the audio
    thread. */
class FlushDenormals
{
public:
    FlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr (saved); }
    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;

private:
    unsigned int saved;
};

/** Reproducible uniform noise in -0.5 .. 0.5. */
struct UniformNoise
{
    explicit UniformNoise (unsigned seed) : rng (seed) {}
    float operator()() { return dist (rng); }
    std::mt19937 rng;
    std::uniform_real_distribution<float> dist { -0.5f, 0.5f };
};
} // namespace dsptest

#pragma once

#include <cstdint>
#include <random>

#if !defined(__aarch64__)
#include <xmmintrin.h>
#endif

// Test support shared by the DSP tests: the audio thread's floating-point mode and a seeded noise
// source.
namespace dsptest
{
/** Flush-to-zero and denormals-are-zero while in scope, as the processor sets them on the audio
    thread: MXCSR's FTZ and DAZ bits on x86, FPCR's FZ bit (which does both) on 64-bit ARM. */
class FlushDenormals
{
public:
#if defined(__aarch64__)
    FlushDenormals() : saved (fpcr()) { setFpcr (saved | (std::uint64_t { 1 } << 24)); }
    ~FlushDenormals() { setFpcr (saved); }
#else
    FlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr (saved); }
#endif
    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;

private:
#if defined(__aarch64__)
    static std::uint64_t fpcr()
    {
        std::uint64_t v;
        asm volatile ("mrs %0, fpcr" : "=r"(v));
        return v;
    }
    static void setFpcr (std::uint64_t v) { asm volatile ("msr fpcr, %0" : : "r"(v)); }

    std::uint64_t saved;
#else
    unsigned int saved;
#endif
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

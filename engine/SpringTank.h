#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "reverbs/Simd.h"

#include "engine/Tank.h"
#include "reverbs/Biquad.h"
#include "reverbs/OnePole.h"

namespace tw
{
/** Mono model of a three-spring reverb tank, the built-in reverb type.

    The input is high-passed at 180 Hz and smeared by three short Schroeder allpass diffusers, then
    feeds three recirculating spring lines (about 33, 40 and 46 ms). In each line the returning
    signal passes 32 first-order allpasses (the dispersive chirp of a spring) and a 4200 Hz damping
    low-pass, and is written back through a slowly modulated gain (0.805 .. 0.835, 0.37 Hz, the
    three lines 120 degrees apart) and a tanh, so no line can run away. The lines are summed and
    low-passed at 5200 Hz (or 0.45 of the sample rate when that is lower).

    Units: sample rate in Hz, samples as linear amplitude.

    - prepare (sample rate): allocates; sizes, clears and designs everything.
    - reset: real-time safe; silences every line, diffuser and filter so a type that comes back
      does not replay an old tail. Positions and modulation phases run on.
    - processBlock (numSamples inputs, numSamples outputs): real-time safe; needs prepare first.
      The output does not depend on how the input is split into calls.
    - idle (number of samples): real-time safe; for a tank just reset and fed silence: moves the
      positions and modulation phases on exactly as processing that many samples of silence
      would.
    - peakLevel: real-time safe; the largest magnitude held anywhere in the tank's signal state. */
class SpringTank final : public Tank
{
public:
    SpringTank() = default;
    SpringTank (const SpringTank&) = delete;
    SpringTank& operator= (const SpringTank&) = delete;

    void prepare (float sampleRate) override;
    void reset() override;
    void processBlock (const float* in, float* out, int numSamples) override;
    void idle (int numSamples) override;
    float peakLevel() const override;

    static constexpr int kDispersionStages = 32;

    /** One recirculating spring line. */
    struct Line
    {
        Line() = default;
        Line (const Line&) = delete;
        Line& operator= (const Line&) = delete;

        std::vector<float> delay;   ///< the loop; its length is the loop delay
        int32_t writeIdx = 0;       ///< read and write position
        qv::OnePole damping { 0.0f, 0.0f };
        float lfoPhase = 0.0f;      ///< gain-modulation phase in cycles 0..1
    };

    /** One Schroeder allpass whose delay is its whole buffer. */
    struct Diffuser
    {
        Diffuser() = default;
        Diffuser (const Diffuser&) = delete;
        Diffuser& operator= (const Diffuser&) = delete;

        std::vector<float> buffer;
        int32_t index = 0;
    };

    /** Lengths after prepare, exposed for measurement. */
    size_t lineLength (int n) const { return springs[(size_t) n].delay.size(); }
    size_t diffuserLength (int n) const { return diffusers[(size_t) n].buffer.size(); }

private:
    /** Longest piece processBlock computes stage by stage; it also cuts pieces to the shortest line. */
    static constexpr int kPiece = 128;
    static_assert (kDispersionStages % 4 == 0, "processBlock runs the sections four at a time");

    float diffuse (float in);
    /** The piece's input through the input high-pass and diffusers (xs), and what each line
        returns for each sample (ds, the three lines as lanes; ys a copy for the chains). */
    void startPiece (const float* in, float* xs, __m128* ds, __m128* ys, int m);
    /** The returns through the lines' dispersion chains, in place. */
    void disperse (__m128* ys, int m);
    /** Damping, gain modulation and tanh, the writes into the lines, and the output low-pass. */
    void finishPiece (const float* xs, const __m128* ds, const __m128* ys, float* out, int m);

    std::array<Line, 3> springs;
    /** One state per first-order allpass section of the lines' dispersion chains; the three lines
        side by side as SSE2 lanes 0..2 (lane 3 is unused and stays 0). */
    alignas (16) float dispersion[kDispersionStages][4] {};
    std::array<Diffuser, 3> diffusers;
    qv::OnePole inputHp { 0.0f, 0.0f };
    qv::Biquad outputLp;
    float fs = 48000.0f;
    float phaseStep = 0.37f / 48000.0f; ///< gain-modulation phase increment per sample, cycles
};
} // namespace tw

#pragma once

#include "reverbs/Algorithm.h"
#include "reverbs/Fdn.h"
#include "reverbs/PitchShifter.h"

namespace qv
{
/** Shimmer reverb: an eight-line feedback delay network on the hall line table whose output is
    pitch-shifted by a fixed musical interval and fed back into its own input, so every pass
    through the reverb climbs (or falls) by that interval. A limiter ties the shifted signal to
    the input's peak envelope, which falls by 60 dB over the decay time, so the shimmer can never
    outgrow what feeds it and dies away when the input stops. The shifted signal is heard only
    through the network.

    Size maps onto 0.9 to 2.4 times the line lengths; shapeA is the shimmer feedback (0 to 0.62),
    shapeB picks the interval: an octave down, a fifth up, an octave up, an octave and a fifth up,
    two octaves up. Freeze mutes the network's input, shimmer included, and holds the tail.
    Units: sample rate and cutoffs in Hz, times in seconds, envelopes as linear peak levels.

    - prepare: allocates (network and both shifter rings for the rate); leaves the feedback and
      the envelopes as they were.
    - reset, set, processBlock, idle: real-time safe. processBlock runs the one-sample form
      sample by sample: the shimmer feeds back after one sample, so the algorithm has no block
      form (maxBlock stays 1). */
class Halo : public Algorithm
{
public:
    void prepare (double sampleRate) override;
    void reset() override;
    void set (const AlgoParams& p) override;
    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;
    void idle (int numSamples) override;

    Fdn<8> fdn;
    PitchShifter shifters[2];        ///< left and right output of the network
    float shimmer = 0.3f;            ///< share of the shifted signal fed back
    float ratio = 2.0f;              ///< pitch ratio of both shifters
    float feedback[2] { 0.0f, 0.0f }; ///< shifted, limited, clipped signal for the next sample
    float fs = 48000.0f;
    float inputEnv = 0.0f;           ///< peak envelope of the input
    float shiftEnv = 0.0f;           ///< peak envelope of the shifted signal
    float inputRelease = 0.9999f;    ///< per-sample fall factor of inputEnv
    float shiftRelease = 0.001f;     ///< per-sample fall coefficient of shiftEnv

private:
    /** One sample of the algorithm, the one form of its arithmetic (defined and used in Halo.cpp
        only). */
    inline void processSample (float inL, float inR, float& outL, float& outR);
};
} // namespace qv

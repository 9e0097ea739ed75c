#pragma once

namespace tw
{
/** What the reverb section asks of the tank it runs for its tank row. The program's tank is
    SpringTank; a test hands in one whose output it knows. An interface rather than a template
    parameter of the section, so that the section compiles once, in its own source file: the
    section calls it a block at a time, never per sample, so the indirection costs nothing
    measurable.

    Units: sample rate in Hz, samples as linear amplitude.

    - prepare (sample rate): allocates; sizes and clears the tank.
    - reset: real-time safe; silences the tank's signal, its clocks run on.
    - processBlock (numSamples inputs, numSamples outputs): real-time safe; the output does not
      depend on how the input is split into calls.
    - idle (number of samples): real-time safe; for a tank just reset and fed silence: moves its
      clocks on as processing that many samples of silence would.
    - peakLevel: real-time safe; the largest magnitude held in the tank's signal state. */
class Tank
{
public:
    virtual ~Tank() = default;

    virtual void prepare (float sampleRate) = 0;
    virtual void reset() = 0;
    virtual void processBlock (const float* in, float* out, int numSamples) = 0;
    virtual void idle (int numSamples) = 0;
    virtual float peakLevel() const = 0;
};
} // namespace tw

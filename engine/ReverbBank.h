#pragma once

#include <array>
#include <functional>
#include <memory>

#include "engine/AlgorithmSlots.h"
#include "engine/ReverbPresets.h"
#include "engine/Tank.h"
#include "reverbs/Algorithm.h"
#include "reverbs/AlgorithmFactory.h"
#include "reverbs/Biquad.h"
#include "reverbs/OnePole.h"
#include "reverbs/Ring.h"

namespace tw
{
/** The settings a reverb type's row gives its algorithm: decay, damping, low-band decay and
    modulation rate mapped from the row's 0..1 values, size, shapes and modulation depth passed
    through, never frozen. Real-time safe. */
qv::AlgoParams paramsForRow (const RevPreset& row);

/** The reverb section: turns the mono send into stereo through one of the thirty reverb types of
    kRevPresets, either the tank or one of the ten algorithms, each configured with its row.

    A predelay precedes every type. Algorithm types are followed by an output trim, low-cut,
    high-cut, tilt, width and soft clip; a non-finite algorithm sample resets the algorithm, clears
    those filters and comes out as silence. Changing to a row of another algorithm (the tank counts
    as one) fades linearly over 60 ms from the outgoing type, which is fed silence meanwhile; a row
    of the same algorithm takes over at once, its state running on. An outgoing algorithm's output
    passes the same filters as the current one's (designed for the current row), sample by sample
    right after it. The tank row uses its own predelay (none) and starts clean whichever type came
    before it; of the stages after it only its row's level applies.

    A block goes through in pieces of up to 256 samples, each ending where a fade ends: the
    predelay for the whole piece, then each running type computes its wet signal a call at a time
    and the output stages and the fade follow sample by sample (runPiece).

    The ten algorithms are created once, in index order, by the factory given to the constructor
    (the library's own by default; tests hand in instrumented ones, and a tank of their own) and
    are never replaced. All are prepared, but only the running ones (the current type's and,
    during a fade, the outgoing type's) hold memory for their rings: two slots of AlgorithmSlots,
    bound to an algorithm when it becomes current, right before the reset that change gives it.
    Units: sample rate in Hz, samples as linear amplitude.

    Silence skip (processBlock, when kSkipSilence): a section whose block is neither fed (every
    send sample exactly 0) nor heard stops computing once it has rung out, which means all of:
    - no fade between types is under way;
    - the send has been 0 for at least the predelay ring's length, so the ring holds only zeros;
    - the tank row: the tank's peakLevel is below kQuietLevel (1e-6, -120 dBFS);
    - an algorithm row: the send has been 0 for at least the predelay ring's length plus the
      row's ring-out time, three times its longest decay time (the low band's included, never
      under 2 s) plus 5 s for the rings that some algorithms read seconds later (reverse
      segments, grain sources, shimmer), and the section's output has stayed below kQuietLevel
      for the last 5 s. The time rule holds also where the output cannot show the state (a closed
      gate hides a ringing network), since every algorithm's network falls by 60 dB per decay
      time once it is no longer fed.
    With denormals flushed the state never reaches exact zero, hence the threshold. On entering the
    skip the current type's signal (tank, or the algorithm's clearSignal, which keeps clocks such as
    reverse segments and grain schedules running), the predelay and the output filters are cleared
    once; then each block only moves on what runs regardless of the signal (positions, modulation
    phases and generators through the tank's and the algorithm's idle, and a fade under way) and
    outputs silence, until the section is fed or heard again.

    - constructors: allocate (create the tank and the algorithms, which size nothing yet).
    - prepare (sample rate): allocates; sizes and clears everything and re-applies the requested
      type afresh, ending any fade.
    - setType, processSample, processBlock, currentType, outgoingType, memorySlots, isSkipping:
      real-time safe; processing needs prepare first. */
class ReverbBank
{
public:
    using AlgorithmFactory = std::function<std::unique_ptr<qv::Algorithm> (int)>;

    /** Output trim per algorithm index, evening out the loudness of the algorithms. */
    static constexpr std::array<float, qv::kNumAlgorithms> kAlgoTrim {
        0.81f, 1.39f, 1.04f, 0.94f, 1.60f, 1.69f, 1.67f, 0.76f, 2.08f, 1.63f
    };

    /** Level below which a section's state counts as rung out (-120 dBFS). */
    static constexpr float kQuietLevel = 1.0e-6f;

    /** The program's section: the spring tank and the library's algorithms. */
    ReverbBank();
    /** A section with the given tank and the algorithms the factory makes for indices 0 to 9. */
    ReverbBank (std::unique_ptr<Tank> tank, const AlgorithmFactory& factory);
    ~ReverbBank();

    ReverbBank (const ReverbBank&) = delete;
    ReverbBank& operator= (const ReverbBank&) = delete;

    void prepare (float sampleRate);

    /** Selects a reverb type (clamped to 0..29); an unchanged type costs one comparison. */
    void setType (int n);

    /** One sample of the whole section: processBlock with one sample, heard. */
    void processSample (float send, float& l, float& r) { processBlock (&send, &l, &r, 1, true); }

    /** numSamples samples of the whole section: predelay, the current type and, after a change of
        algorithm, the fade from the outgoing type; heard tells whether the output is used. A
        section that is neither fed nor heard and has rung out is skipped (see above) and outputs
        zeros. */
    void processBlock (const float* send, float* l, float* r, int numSamples, bool heard);

    /** Whether the last processBlock skipped the section. */
    bool isSkipping() const { return skipping; }

    /** The type being heard, -1 before prepare. */
    int currentType() const { return type; }

    /** The type fading out, -1 when no fade is under way. */
    int outgoingType() const { return fade.outgoing; }

    /** Which algorithm runs in which slot. */
    const AlgorithmSlots& memorySlots() const { return slots; }

private:
    /** The linear fade from the outgoing type to the current one after a change of algorithm. */
    struct Fade
    {
        bool running() const { return outgoing >= 0; }
        int remaining() const { return length - done; }

        /** Starts a fade from type t, cutting off one under way. */
        void start (int t)
        {
            outgoing = t;
            done = 0;
        }

        /** Mixes one sample of the outgoing type (pl, pr) into the current type's (l, r) and
            moves on a sample: the first sample is all outgoing, the last (length - 1) / length
            current. */
        void mix (float& l, float& r, float pl, float pr)
        {
            const float gOld = 1.0f - (float) done / (float) length;
            const float gNew = 1.0f - gOld;
            l = l * gNew + pl * gOld;
            r = r * gNew + pr * gOld;
            advance (1);
        }

        /** Moves on n samples (at most remaining()); the fade ends with its last sample. */
        void advance (int n)
        {
            done += n;
            if (done >= length)
                outgoing = -1;
        }

        int outgoing = -1; ///< the type fading out, -1 for none
        int done = 0;      ///< samples of the fade done
        int length = 1;    ///< samples of a whole fade, 60 ms
    };

    struct OutputFilters;
    class TypeRun;

    void runPiece (const float* send, float* l, float* r, int m);
    void delayPiece (const float* send, float* delayed, int m);
    template <bool Fading, bool ComputeEach>
    int outputRun (TypeRun& current, TypeRun* outgoing, OutputFilters& filters, int i, int end, float* l, float* r);
    int outputFadingRun (TypeRun& current, TypeRun& outgoing, OutputFilters& filters, int i, int end, float* l, float* r);

    bool hasRungOut() const;
    void startSkipping();
    void moveOnSilently (int numSamples);
    void countSend (float send);
    void countOutput (float l, float r);
    int samplesFor (float seconds) const;
    void idleType (int t, int numSamples);
    void clearFilterStates();

    /** Counters saturate here, some twelve hours at 48 kHz. */
    static constexpr int kLongAgo = 1 << 30;

    std::unique_ptr<Tank> tank;
    std::array<std::unique_ptr<qv::Algorithm>, qv::kNumAlgorithms> algos;
    AlgorithmSlots slots;
    qv::Ring predelay;
    qv::Biquad lowCut[2];
    qv::Biquad highCut[2];
    qv::OnePole tiltLow[2];
    float fs = 48000.0f;
    float algoGain = 1.0f; ///< the current algorithm row's decay-dependent gain
    float predelaySamples = 1.0f;
    int requestedType = 0;
    int type = -1;
    Fade fade;
    int ringOutSamples = 0; ///< how long the current algorithm row must go unfed to have rung out
    int unfedSamples = kLongAgo; ///< samples since the send was last non-zero
    int quietSamples = kLongAgo; ///< samples since the output last reached kQuietLevel
    bool skipping = false;
};
} // namespace tw

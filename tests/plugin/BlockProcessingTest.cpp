/*
 * Tests TarnwellProcessor as a host drives it. render builds a fresh processor, applies a bus
 * layout and plain parameter values, prepares it, then feeds the input in blocks and copies each
 * block's output back. Options hooks run before prepare and before each block, so tests can change
 * parameters at a known sample or corrupt stored values. Expectations come from closed-form
 * references (clipped, preamp, dB gains, ramps and decays) or from bit-exact comparison with a
 * second render or with the input.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using Channels = std::vector<std::vector<float>>;
using Params = std::map<std::string, float>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Converts a plain value to the parameter's 0..1 range and sets it as a host would; the ASSERT
// returns from this helper only, so the caller's test goes on after an unknown id.
void setPlain (TarnwellProcessor& p, const std::string& id, float plain)
{
    auto* prm = p.apvts.getParameter (id);
    ASSERT_NE (prm, nullptr) << id;
    prm->setValueNotifyingHost (prm->convertTo0to1 (plain));
}

// Any count other than 1 gives stereo, so layouts here are only mono or stereo.
juce::AudioChannelSet setFor (int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

struct Options
{
    int numOut = 2;
    double sampleRate = 48000.0;
    int preparedBlock = 512;
    std::function<int (int blockIndex)> blockSize;                  // default: preparedBlock
    // Gets the index of the block's first sample, so a test can act at an exact point, e.g. first
    // == 4096.
    std::function<void (int firstSample, TarnwellProcessor&)> beforeBlock;
    // Runs after the parameters are set and before prepareToPlay.
    std::function<void (TarnwellProcessor&)> beforePrepare;
    // False skips prepareToPlay entirely, to test an unprepared processor.
    bool prepare = true;
};

using Owned = std::unique_ptr<TarnwellProcessor>;

/** Renders input through a fresh processor; the number of input channels is in.size(). The
    processor is handed to keep when given. */
Channels render (const Params& params, const Channels& in, const Options& o = {}, Owned* keep = nullptr)
{
    auto owned = std::make_unique<TarnwellProcessor>();
    auto& p = *owned;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setFor ((int) in.size()));
    layout.outputBuses.add (setFor (o.numOut));
    // A refused layout is reported, but rendering still goes on.
    EXPECT_TRUE (p.setBusesLayout (layout));
    for (const auto& [id, v] : params)
        setPlain (p, id, v);
    if (o.beforePrepare)
        o.beforePrepare (p);
    if (o.prepare)
        p.prepareToPlay (o.sampleRate, o.preparedBlock);

    const int numIn = (int) in.size();
    // in must hold at least one channel, and every channel must be as long as in[0].
    const int length = (int) in[0].size();
    Channels out ((size_t) o.numOut, std::vector<float> ((size_t) length));
    juce::MidiBuffer midi;
    int start = 0;
    for (int b = 0; start < length; ++b)
    {
        // The last block is cut to what remains: 1000 samples in blocks of 512 give 512, then 488.
        const int n = juce::jmin (o.blockSize ? o.blockSize (b) : o.preparedBlock, length - start);
        if (o.beforeBlock)
            o.beforeBlock (start, p);
        // Channels beyond the inputs are filled with 123, so an output channel the processor
        // leaves unwritten reads 123, not a plausible zero.
        juce::AudioBuffer<float> buffer (juce::jmax (numIn, o.numOut), n);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, ch < numIn ? in[(size_t) ch][(size_t) (start + i)] : 123.0f);
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < o.numOut; ++ch)
            for (int i = 0; i < n; ++i)
                out[(size_t) ch][(size_t) (start + i)] = buffer.getSample (ch, i);
        start += n;
    }
    // Handed over only after the last block, so a caller can read the meters the whole render left
    // behind.
    if (keep != nullptr)
        *keep = std::move (owned);
    return out;
}

// Deterministic for a seed; one generator fills the channels in turn, so channel 1 continues
// channel 0's sequence.
Channels noise (int channels, int length, float amplitude, unsigned seed = 1)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> u (-amplitude, amplitude);
    Channels c ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& ch : c)
        for (auto& v : ch)
            v = u (gen);
    return c;
}

// at must be below length.
Channels impulse (int channels, int length, int at = 100, float value = 0.5f)
{
    Channels c ((size_t) channels, std::vector<float> ((size_t) length, 0.0f));
    for (auto& ch : c)
        ch[(size_t) at] = value;
    return c;
}

// Largest magnitude in [from, to), clamped to the vector's end; an empty range gives 0.
float peak (const std::vector<float>& x, size_t from, size_t to)
{
    float best = 0.0f;
    for (size_t i = from; i < to && i < x.size(); ++i)
        best = std::max (best, std::abs (x[i]));
    return best;
}

/** Only the echo, one pass through the heads, new tape. */
Params echoOnly (int mode, float rate = 0.0f)
{
    // At rate 0 head one repeats after 177 ms, the delay the mode test's head positions are built
    // on.
    return { { "mode", (float) mode }, { "rate", rate }, { "tapeAge", 0.0f }, { "intensity", 0.0f },
             { "echoVol", 1.0f },      { "dry", 0.0f },  { "reverbVol", 0.0f } };
}

/** Only the dry signal through the preamp and the output stage. */
Params dryOnly()
{
    // With output 0 dB and outLevel 1 the gain is 1, as the first row of
    // OutputVolumeAndOutputLevel expects.
    return { { "mode", 0.0f }, { "echoVol", 0.0f }, { "dry", 1.0f }, { "output", 0.0f }, { "outLevel", 1.0f } };
}

double clipped (double v)
{
    const double a = std::abs (v);
    // Linear up to 0.89, then a tanh knee that approaches but never reaches 1.0; e.g. 1.0 gives
    // 0.89 + 0.11·tanh(1) ≈ 0.974.
    const double y = a <= 0.89 ? a : 0.89 + 0.11 * std::tanh ((a - 0.89) / 0.11);
    return v < 0.0 ? -y : y;
}

double preamp (double x)
{
    if (std::abs (x) < 0.6)
        return x;
    // Linear below 0.6, a tanh knee above, and negative values scaled by 0.97; 1.0 gives about
    // 0.905 and -1.0 about -0.877.
    const double y = 0.6 + 0.4 * std::tanh ((std::abs (x) - 0.6) / 0.4);
    return x > 0.0 ? y : -0.97 * y;
}

struct BusCase
{
    int in, out;
};
// Stereo, mono, mono to stereo, stereo to mono; each layout test loops over all four.
const BusCase kBusCases[] = { { 2, 2 }, { 1, 1 }, { 1, 2 }, { 2, 1 } };
} // namespace

TEST (BlockProcessing, SnapshotMapsEachControl)
{
    // Each row sets one control on a fresh processor and reads the field readSettings maps it to;
    // input runs 0, 0.25, 1, √10, 10 for plain 0 to 1.
    const struct { const char* id; float plain; std::function<float (const tw::Settings&)> field; float expected; } rows[] = {
        { "input", 0.0f, [] (const tw::Settings& s) { return s.input; }, 0.0f },
        { "input", 0.25f, [] (const tw::Settings& s) { return s.input; }, 0.25f },
        { "input", 0.5f, [] (const tw::Settings& s) { return s.input; }, 1.0f },
        { "input", 0.75f, [] (const tw::Settings& s) { return s.input; }, std::sqrt (10.0f) },
        { "input", 1.0f, [] (const tw::Settings& s) { return s.input; }, 10.0f },
        { "mode", 3.0f, [] (const tw::Settings& s) { return (float) s.mode; }, 3.0f },
        { "mode", 11.0f, [] (const tw::Settings& s) { return (float) s.mode; }, 11.0f },
        { "revType", 29.0f, [] (const tw::Settings& s) { return (float) s.revType; }, 29.0f },
        { "tapeAge", 0.75f, [] (const tw::Settings& s) { return s.tapeAge; }, 0.75f },
        { "bass", -0.5f, [] (const tw::Settings& s) { return s.bass; }, -0.5f },
        { "echoSend", 0.0f, [] (const tw::Settings& s) { return (float) s.echoSend; }, 0.0f },
        { "dry", 0.0f, [] (const tw::Settings& s) { return (float) s.dry; }, 0.0f },
        { "cancel", 1.0f, [] (const tw::Settings& s) { return (float) s.cancel; }, 1.0f },
    };
    for (const auto& row : rows)
    {
        TarnwellProcessor p;
        setPlain (p, row.id, row.plain);
        // The tolerance is relative to the expected value, so rows expecting 0 must match exactly.
        EXPECT_NEAR (row.field (p.readSettings()), row.expected, std::abs (row.expected) * 1.0e-6f) << row.id << " " << row.plain;
    }

    const tw::Settings defaults = TarnwellProcessor().readSettings();
    EXPECT_EQ (defaults.input, 1.0f);
    EXPECT_EQ (defaults.output, 1.0f);
    EXPECT_TRUE (defaults.echoSend && defaults.dry && ! defaults.cancel);

    // Output volume in dB times the output-level factor (H 2, M 1, L 0.5).
    const struct { float db; int level; double gain; } outputs[] = {
        { -18.0f, 0, std::pow (10.0, -0.9) * 2.0 }, { -18.0f, 2, std::pow (10.0, -0.9) * 0.5 },
        { 12.0f, 1, std::pow (10.0, 0.6) },         { 0.0f, 2, 0.5 },
    };
    for (const auto& row : outputs)
    {
        TarnwellProcessor p;
        setPlain (p, "output", row.db);
        setPlain (p, "outLevel", (float) row.level);
        EXPECT_NEAR (p.readSettings().output, row.gain, row.gain * 1.0e-6) << row.db << " dB, level " << row.level;
    }
}

TEST (BlockProcessing, DryPathIsTheExactMonoMeanOnEveryBusLayout)
{
    for (const auto& bus : kBusCases)
    {
        // Amplitude 0.59 keeps the mean below the preamp's 0.6 knee and the 0.89 clip, so the dry
        // path must be linear here.
        const auto in = noise (bus.in, 4000, 0.59f);
        Options o;
        o.numOut = bus.out;
        const auto out = render (dryOnly(), in, o);
        for (size_t i = 0; i < in[0].size(); ++i)
        {
            // ASSERT_EQ is bit-exact, so this float expression is the reference itself.
            const float mean = bus.in == 2 ? (in[0][i] + in[1][i]) / 2.0f : in[0][i];
            for (int ch = 0; ch < bus.out; ++ch)
                ASSERT_EQ (out[(size_t) ch][i], mean) << bus.in << " in, " << bus.out << " out, sample " << i;
        }
    }
}

TEST (BlockProcessing, PreampAndOutputClip)
{
    const struct { float in; float outputDb; } rows[] = {
        { 1.0f, 0.0f }, { -1.0f, 0.0f }, { 0.5f, 12.0f }, { -0.5f, 12.0f }, { 0.3f, 6.0f }, { 0.89f, 0.0f },
    };
    for (const auto& row : rows)
    {
        auto params = dryOnly();
        params["output"] = row.outputDb;
        const auto out = render (params, Channels (2, std::vector<float> (64, row.in)));
        // E.g. 0.5 at +12 dB: the preamp passes 0.5, times 3.98 gives 1.99, and clipped gives 0.89
        // + 0.11·tanh(10), just under 1.
        const double expected = clipped (preamp (row.in) * std::pow (10.0, row.outputDb / 20.0));
        EXPECT_NEAR (out[0][10], expected, 2.0e-6) << row.in << " at " << row.outputDb << " dB";
        EXPECT_EQ (out[0][10], out[1][10]);
        EXPECT_LE (std::abs (out[0][10]), 1.0f);
    }
}

TEST (BlockProcessing, OutputVolumeAndOutputLevel)
{
    // Gain is 10^(dB/20) times the level factor, where level 0 doubles, 1 keeps and 2 halves; at
    // most about 2, so noise at 0.05 stays linear.
    const struct { float db; int level; double gain; } rows[] = {
        { 0.0f, 1, 1.0 },  { 0.0f, 0, 2.0 },  { 0.0f, 2, 0.5 },
        { -18.0f, 0, std::pow (10.0, -0.9) * 2.0 }, { 12.0f, 2, std::pow (10.0, 0.6) * 0.5 },
        { -6.0f, 1, std::pow (10.0, -0.3) },
    };
    const auto in = noise (2, 2000, 0.05f);
    for (const auto& row : rows)
    {
        auto params = dryOnly();
        params["output"] = row.db;
        params["outLevel"] = (float) row.level;
        const auto out = render (params, in);
        for (size_t i = 0; i < in[0].size(); i += 97)
            ASSERT_NEAR (out[0][i], (in[0][i] + in[1][i]) / 2.0f * row.gain, 1.0e-6) << row.db << " dB, level " << row.level;
    }
}

TEST (BlockProcessing, RepeatRateSetsTheHeadOneDelay)
{
    // Rate 0.5 gives 110.5 ms, not the 123 ms midpoint, so delay is not linear in rate.
    const struct { float rate; double ms; } rows[] = { { 0.0f, 177.0 }, { 0.5f, 110.5 }, { 1.0f, 69.0 } };
    for (const auto& row : rows)
    {
        const auto out = render (echoOnly (0, row.rate), impulse (2, 12000));
        size_t at = 0;
        float best = 0.0f;
        // The impulse sits at sample 100 at 48 kHz, so delay in ms is (peak − 100)/48; 177 ms is a
        // peak at 8596. The search starts at 200 to skip the impulse itself.
        for (size_t i = 200; i < out[0].size(); ++i)
            if (std::abs (out[0][i]) > best)
                best = std::abs (out[0][at = i]);
        EXPECT_NEAR ((double) (at - 100) / 48.0, row.ms, row.ms * 0.002) << "rate " << row.rate;
    }
}

TEST (BlockProcessing, ModeSelectorPicksHeadsAndReverb)
{
    // Indexed by mode: the heads heard and whether reverb sounds; the last mode is reverb with no
    // heads.
    const struct { const char* heads; bool reverb; } rows[] = {
        { "1", false },  { "2", false },  { "3", false },   { "23", false }, { "1", true },  { "2", true },
        { "3", true },   { "12", true },  { "23", true },   { "13", true },  { "123", true }, { "", true },
    };
    const double d1 = 177.0 * 48.0;
    // Heads at 1, 1.9 and 2.75 times 8496 samples; head three lands at 100 + 23364, inside the
    // 24000-sample buffer even with the 60-sample margin.
    const double at[3] = { d1, 1.9 * d1, 2.75 * d1 };
    for (int mode = 0; mode < 12; ++mode)
    {
        const auto echo = render (echoOnly (mode), impulse (2, 24000));
        for (int h = 0; h < 3; ++h)
        {
            const size_t centre = 100 + (size_t) at[h];
            const bool heard = std::string (rows[mode].heads).find (char ('1' + h)) != std::string::npos;
            // A heard head must exceed 0.05 within ±60 samples and a silent one stay under 1e-3.
            const float level = peak (echo[0], centre - 60, centre + 60);
            if (heard)
                EXPECT_GT (level, 0.05f) << "mode " << mode + 1 << " head " << h + 1;
            else
                EXPECT_LT (level, 1.0e-3f) << "mode " << mode + 1 << " head " << h + 1;
        }

        // Same mode with the echo muted and the reverb up; modes without reverb must give exactly
        // 0.
        auto reverbOnly = echoOnly (mode);
        reverbOnly["echoVol"] = 0.0f;
        reverbOnly["reverbVol"] = 1.0f;
        const auto rev = render (reverbOnly, impulse (2, 9600));
        if (rows[mode].reverb)
            EXPECT_GT (peak (rev[0], 0, rev[0].size()), 1.0e-3f) << "mode " << mode + 1;
        else
            EXPECT_EQ (peak (rev[0], 0, rev[0].size()), 0.0f) << "mode " << mode + 1;
    }
}

TEST (BlockProcessing, EchoCancelMutesFromTheNextBlock)
{
    auto params = echoOnly (0);
    params["intensity"] = 0.6f;
    Options o;
    // 4096 is a block boundary with blocks of 512, so cancel is set before the block starting
    // there.
    o.beforeBlock = [] (int first, TarnwellProcessor& p) {
        if (first == 4096)
            setPlain (p, "cancel", 1.0f);
    };
    const auto out = render (params, impulse (2, 48000), o);
    EXPECT_EQ (peak (out[0], 4096, out[0].size()), 0.0f);
    EXPECT_EQ (peak (out[1], 4096, out[1].size()), 0.0f);
    // Without cancel, intensity 0.6 still leaves echo after 4096, so the zeros above come from
    // cancel.
    EXPECT_GT (peak (render (params, impulse (2, 48000))[0], 4096, 48000), 0.05f);
}

TEST (BlockProcessing, PowerOffPassesTheInputExactly)
{
    for (const auto& bus : kBusCases)
    {
        // Amplitude 1.5 is past any clip, so processing of any kind would change the samples.
        const auto in = noise (bus.in, 3000, 1.5f, 3);
        Options o;
        o.numOut = bus.out;
        const auto out = render ({ { "power", 0.0f } }, in, o);
        for (int ch = 0; ch < bus.out; ++ch)
            EXPECT_EQ (out[(size_t) ch], in[(size_t) juce::jmin (ch, bus.in - 1)]) << bus.in << " in, " << bus.out << " out";
    }
}

TEST (BlockProcessing, PowerSwitchRampsOverTwentyMilliseconds)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // Processed signal is twice the input, so the output tells the ramp position.
        auto params = dryOnly();
        params["outLevel"] = 0.0f;
        Options o;
        o.sampleRate = rate;
        o.numOut = 2;
        o.beforeBlock = [] (int first, TarnwellProcessor& p) {
            if (first == 1024)
                setPlain (p, "power", 0.0f);
        };
        const int length = 1024 + (int) (rate * 0.03);
        // A mono input into a stereo output.
        const auto out = render (params, { std::vector<float> ((size_t) length, 0.1f) }, o);
        const float processed = 0.2f, input = 0.1f;
        EXPECT_EQ (out[0][1023], processed);
        int done = -1;
        for (int i = 1024; i < length; ++i)
        {
            // g is the ramp position, 1 processed, 0 bypassed; it must fall linearly over
            // 0.02·rate samples after sample 1023, e.g. 0.5 at sample 1503 at 48 kHz.
            const double g = (out[0][(size_t) i] - input) / (processed - input);
            const double expected = std::max (0.0, 1.0 - (i - 1023) / (0.02 * rate));
            ASSERT_NEAR (g, expected, 1.0e-4) << rate << " Hz, sample " << i;
            EXPECT_EQ (out[0][(size_t) i], out[1][(size_t) i]);
            // done is the first sample, counted from 1023, whose output is exactly the input; it
            // must be within one of 0.02·rate.
            if (done < 0 && std::equal_to<float>() (out[0][(size_t) i], input))
                done = i - 1023;
        }
        EXPECT_NEAR (done, 0.02 * rate, 1.0) << rate;
        EXPECT_EQ (out[0].back(), input);
    }
}

TEST (BlockProcessing, MetersFollowTheInputAfterTheInputVolume)
{
    // "input" 0.25 is a gain of 0.25, so a full-scale input reads 0.25.
    Options o;
    o.beforeBlock = [] (int first, TarnwellProcessor& proc) {
        if (first == 512)
        {
            // A steady level is held within one sample's decay.
            EXPECT_NEAR (proc.peakLevel.load(), 0.25f, 2.0e-5f);
            // After 512 samples the meter should read 0.25·(1 − e^(−512/14400)) ≈ 0.0087, above 0
            // and below 0.01.
            EXPECT_GT (proc.meterLevel.load(), 0.0f);
            EXPECT_LT (proc.meterLevel.load(), 0.01f);
        }
    };
    // 14400 samples is 300 ms at 48 kHz, followed by 20480 silent samples for the decay.
    std::vector<float> in ((size_t) 14400 + 20480, 0.0f);
    std::fill (in.begin(), in.begin() + 14400, 1.0f); // 300 ms
    Owned p;
    // 0.99995^20480 ≈ 0.359, so the peak should read about 0.090.
    render ({ { "input", 0.25f } }, { in, in }, o, &p);
    // After the step the peak decays by 0.99995 per sample.
    EXPECT_NEAR (p->peakLevel.load(), 0.25 * std::pow (0.99995, 20480.0), 1.0e-4);

    const auto level = [] (int samples) {
        Owned q;
        render ({ { "input", 0.25f } }, { std::vector<float> ((size_t) samples, 1.0f) }, {}, &q);
        return (double) q->meterLevel.load();
    };
    // The meter rises as 1 − e^(−t/14400); 14336 samples give 0.25·0.630 ≈ 0.158.
    EXPECT_NEAR (level (14336), 0.25 * (1.0 - std::exp (-14336.0 / 14400.0)), 1.0e-3);

    // An empty block publishes the same values again.
    const float before = p->meterLevel.load();
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    // A block of zero samples.
    p->processBlock (empty, midi);
    EXPECT_EQ (p->meterLevel.load(), before);
}

TEST (BlockProcessing, NonFiniteInputIsSilence)
{
    for (float bad : { kNaN, kInf, -kInf })
        for (float power : { 1.0f, 0.0f })
        {
            auto in = noise (2, 24000, 0.5f, 5);
            auto clean = in;
            for (int at : { 1000, 5000, 5001 })
            {
                // Samples 1000 and 5000 go to the left channel and 5001 to the right; the clean
                // copy holds zeros there.
                in[(size_t) (at % 2)][(size_t) at] = bad;
                clean[(size_t) (at % 2)][(size_t) at] = 0.0f;
            }
            const Params params { { "mode", 10.0f }, { "power", power }, { "reverbVol", 1.0f } };
            Owned p;
            const auto out = render (params, in, {}, &p);
            EXPECT_TRUE (std::isfinite (p->meterLevel.load()) && std::isfinite (p->peakLevel.load()));
            // With power on and off the output must equal the zero-filled render exactly, and the
            // meters must stay finite.
            EXPECT_EQ (out, render (params, clean)) << bad << " power " << power;
        }
}

TEST (BlockProcessing, FaultyParameterValuesAreLimitedOrDefaulted)
{
    // Each bad stored value must render exactly as its equivalent: finite values out of range act
    // as the nearest end, while NaN and some infinities act as a fixed value, e.g. mode NaN as 3
    // and rate +∞ as 0.5.
    const struct { const char* id; float bad; float equivalent; } rows[] = {
        { "mode", 1.0e9f, 11.0f },     { "mode", -5.0f, 0.0f },      { "mode", kNaN, 3.0f },
        { "rate", kInf, 0.5f },        { "rate", kNaN, 0.5f },       { "revType", 1.0e6f, 29.0f },
        { "revType", -kInf, 0.0f },    { "outLevel", 7.0f, 2.0f },   { "outLevel", kNaN, 1.0f },
        { "tapeAge", kNaN, 0.3f },     { "input", 1.0e30f, 1.0f },   { "output", kNaN, 0.0f },
        { "output", -1.0e9f, -18.0f }, { "bass", -7.0f, -1.0f },     { "treble", kInf, 0.0f },
        { "intensity", kNaN, 0.4f },   { "echoVol", 3.0f, 1.0f },    { "reverbVol", kNaN, 0.3f },
        { "power", kNaN, 1.0f },
    };
    const auto in = noise (2, 9600, 0.5f, 9);
    for (const auto& row : rows)
    {
        const Params base { { "mode", 10.0f }, { "revType", 6.0f } };
        Params good = base;
        good[row.id] = row.equivalent;
        const auto expected = render (good, in);

        // The faulty value is there when the processor prepares and before every block.
        const auto spoil = [&row] (TarnwellProcessor& p) { p.apvts.getRawParameterValue (row.id)->store (row.bad); };
        Options o;
        o.beforePrepare = spoil;
        o.beforeBlock = [&spoil] (int, TarnwellProcessor& p) { spoil (p); };
        Params faulty = base;
        // Removed so that render does not set it, leaving only the spoiled raw value.
        faulty.erase (row.id);
        const auto out = render (faulty, in, o);
        EXPECT_EQ (out, expected) << row.id << " = " << row.bad;
    }
}

TEST (BlockProcessing, BeforePrepareTheInputPassesThrough)
{
    for (const auto& bus : kBusCases)
    {
        const auto in = noise (bus.in, 1000, 0.9f, 11);
        Options o;
        o.numOut = bus.out;
        o.prepare = false;
        // Without prepareToPlay the input must pass through unchanged, with the same channel
        // mapping as power off.
        const auto out = render ({}, in, o);
        for (int ch = 0; ch < bus.out; ++ch)
            EXPECT_EQ (out[(size_t) ch], in[(size_t) juce::jmin (ch, bus.in - 1)]) << bus.in << " in, " << bus.out << " out";
    }
}

TEST (BlockProcessing, BlocksLongerThanPreparedGiveTheSameOutput)
{
    const Params params { { "mode", 10.0f }, { "reverbVol", 0.8f }, { "intensity", 0.7f } };
    const auto in = noise (2, 4096 * 3, 0.5f, 13);
    Options whole;
    whole.preparedBlock = 4096;
    const auto expected = render (params, in, whole);

    // Blocks larger than the prepared size, even 4096 after preparing for 1, must match a render
    // prepared for 4096 bit for bit.
    const struct { int prepared; int block; } rows[] = { { 512, 4096 }, { 1000, 4096 }, { 1, 4096 }, { 512, 512 } };
    for (const auto& row : rows)
    {
        Options o;
        o.preparedBlock = row.prepared;
        o.blockSize = [row] (int) { return row.block; };
        EXPECT_EQ (render (params, in, o), expected) << row.prepared << " prepared, blocks of " << row.block;
    }
}

TEST (BlockProcessing, FiniteAndBoundedAtAnyRateAndBlockSizeWithParameterJumps)
{
    const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    // Sizes of 1, 4096, or 1 + (977·b mod 4096), which varies the size from block to block.
    const std::function<int (int)> patterns[] = {
        [] (int) { return 1; },
        [] (int) { return 4096; },
        [] (int b) { return 1 + (b * 977) % 4096; },
    };
    for (double rate : rates)
        for (const auto& pattern : patterns)
        {
            std::mt19937 gen (17);
            std::uniform_real_distribution<float> u (0.0f, 1.0f);
            auto in = noise (2, (int) (rate * 0.25), 1.5f, 19);
            in[0][100] = kNaN;
            in[1][200] = kInf;
            Options o;
            o.sampleRate = rate;
            o.preparedBlock = 512;
            o.blockSize = pattern;
            // Sets every parameter to a random normalised value before each block; gen is reseeded
            // with 17 for each pattern, so the sequence repeats.
            o.beforeBlock = [&] (int, TarnwellProcessor& p) {
                for (auto* prm : p.getParameters())
                    prm->setValueNotifyingHost (u (gen));
            };
            const auto out = render ({}, in, o);
            for (const auto& ch : out)
                for (float v : ch)
                    ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.5f) << rate << " " << v;
        }
}

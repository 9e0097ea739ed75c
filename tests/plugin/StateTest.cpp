/*
 * Checks the saved-state block of TarnwellProcessor and how a restore handles good, odd and broken
 * blocks. A block is an 8-byte header (four magic bytes, then a little-endian 32-bit text length),
 * the XML text, and normally a terminating zero. The helpers save to a byte vector, restore from
 * one, and build blocks by hand with any length field or magic. GuardedCopy places a block against
 * an unreadable page so that any read beyond its end faults at once. The tests pin the exact bytes
 * of a fresh save and check round trips, which notifications a restore produces, the refusal of
 * unreadable blocks, the rules for readable ones, truncation and the standalone storage paths.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Alphabetical, the order of the elements in a state that was never replaced.
constexpr const char* kSortedIds[] = { "bass",     "cancel", "dry",  "echoSend", "echoVol", "input",
                                       "intensity", "mode",  "outLevel", "output", "power",  "rate",
                                       "revType",  "reverbVol", "tapeAge", "treble" };

using Bytes = std::vector<char>;

// Copies the MemoryBlock into a vector so that whole blocks compare with ==.
Bytes save (TarnwellProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto* d = static_cast<const char*> (block.getData());
    return Bytes (d, d + block.getSize());
}

void restore (TarnwellProcessor& p, const Bytes& b) { p.setStateInformation (b.data(), int (b.size())); }

// Reads bytes at+3 down to at, shifting left each time, so the byte at `at` ends up lowest. For
// example, 0x56 0x43 0x32 0x21 reads as 0x21324356. The uint8 cast keeps a negative char from
// filling the high bits.
juce::uint32 readLE32 (const Bytes& b, size_t at)
{
    juce::uint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | juce::uint8 (b[at + size_t (i)]);
    return v;
}

// The inverse of readLE32: the lowest byte is written first.
void writeLE32 (Bytes& b, size_t at, juce::uint32 v)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = char ((v >> (8 * i)) & 0xff);
}

// A block in the saved layout around `text`; the length field and magic may be overridden.
Bytes block (const std::string& text, juce::int64 lengthField = -1, juce::uint32 magic = 0x21324356,
             bool terminate = true)
{
    // The vector starts zero-filled, so the terminating zero is already in place and is never
    // written.
    Bytes b (8 + text.size() + (terminate ? 1 : 0), 0);
    writeLE32 (b, 0, magic);
    // -1 means the real text length. Any other value is written as given, cut to 32 bits, so
    // 0xFFFFFFF0 stands for a length that reads as -16 when taken as signed.
    writeLE32 (b, 4, juce::uint32 (lengthField >= 0 ? lengthField : juce::int64 (text.size())));
    // The terminator lies outside the counted text: a block's length field is its size minus 9.
    std::copy (text.begin(), text.end(), b.begin() + 8);
    return b;
}

// Takes exactly as many bytes as the length field claims, so it is used only on blocks whose field
// fits the block.
std::string textOf (const Bytes& b) { return std::string (b.data() + 8, readLE32 (b, 4)); }

// One parameter element, written the way a save writes it.
std::string param (const char* id, const char* value)
{
    return std::string ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

float raw (TarnwellProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

// Plain values in host order, taken from each parameter's normalised value.
std::vector<float> allValues (TarnwellProcessor& p)
{
    std::vector<float> v;
    for (auto* prm : p.getParameters())
        v.push_back (static_cast<juce::RangedAudioParameter*> (prm)->convertFrom0to1 (prm->getValue()));
    return v;
}

// Puts the processor in a known state that differs from the defaults everywhere it can.
void setDistinctState (TarnwellProcessor& p)
{
    // Program 23 is "Ambient Drift". Output at normalised 0.25 becomes -18 + 0.25 × 30 = -10.5 dB,
    // and power 0 is off. Tests below rely on both values to tell a kept value from a default.
    p.setCurrentProgram (23);
    p.getParameters()[2]->setValueNotifyingHost (0.25f); // output
    p.getParameters()[14]->setValueNotifyingHost (0.0f); // power off
}

// Returns null when the text is not XML.
std::unique_ptr<juce::XmlElement> xmlOf (const Bytes& b) { return juce::parseXML (juce::String (textOf (b))); }

// Copies `b` so that its last byte is the last readable byte of the address space around it:
// any read past the block faults at once.
struct GuardedCopy
{
    explicit GuardedCopy (const Bytes& b)
    {
        // Rounds the block up to whole pages and adds one more page as the guard. For example, 100
        // bytes with 4096-byte pages gives (100 + 4095) / 4096 = 1 page, plus 1, so a span of
        // 8192.
        page = size_t (sysconf (_SC_PAGESIZE));
        span = ((b.size() + page - 1) / page + 1) * page;
        base = static_cast<char*> (mmap (nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // The final page becomes unreadable, so a read of even one byte past the block faults.
        mprotect (base + span - page, page, PROT_NONE);
        // Places the copy so that its last byte sits just before the guard page.
        data = base + span - page - b.size();
        std::memcpy (data, b.data(), b.size());
    }
    // Unmaps the whole span, the guard page included.
    ~GuardedCopy() { munmap (base, span); }

    size_t page = 0, span = 0;
    char* base = nullptr;
    char* data = nullptr;
};
} // namespace

TEST (SavedState, FreshInstanceLayout)
{
    TarnwellProcessor p;
    const auto b = save (p);
    ASSERT_GE (b.size(), 9u);
    // The magic's four bytes in file order; block() writes the same four bytes for its default
    // magic 0x21324356.
    EXPECT_EQ (std::vector<unsigned char> (b.begin(), b.begin() + 4),
               (std::vector<unsigned char> { 0x56, 0x43, 0x32, 0x21 }));
    // 8 header bytes plus 1 terminating zero lie outside the counted text.
    EXPECT_EQ (readLE32 (b, 4), b.size() - 9);
    EXPECT_EQ (b.back(), 0);

    const auto text = textOf (b);
    // The text has no line breaks and no zero inside it.
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    // The declaration, one space, then the root with program="0" must start the text.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Tarnwell74 program=\"0\">", 0), 0u) << text;

    auto xml = xmlOf (b);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Tarnwell74");
    // One child per parameter, sorted by ID byte by byte. Upper-case letters come before
    // lower-case ones, so "revType" precedes "reverbVol" and "outLevel" precedes "output".
    ASSERT_EQ (xml->getNumChildElements(), 16);
    int i = 0;
    for (auto* e : xml->getChildIterator())
    {
        EXPECT_EQ (e->getTagName(), "PARAM");
        EXPECT_EQ (e->getStringAttribute ("id"), kSortedIds[i]);
        auto* prm = p.apvts.getParameter (kSortedIds[i]);
        // The value attribute holds the plain default, not the normalised one.
        EXPECT_EQ (float (e->getDoubleAttribute ("value")), prm->convertFrom0to1 (prm->getDefaultValue()))
            << kSortedIds[i];
        ++i;
    }
}

// The whole text, byte for byte: attribute order, the way values are written (the parameter's
// float widened to double), no blanks or line breaks between the elements.
TEST (SavedState, FreshInstanceTextExactly)
{
    // The float widened to double shows up in values such as 0.6f written as 0.6000000238418579;
    // whole values are written with ".0".
    TarnwellProcessor p;
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Tarnwell74 program=\"0\">"
        "<PARAM id=\"bass\" value=\"0.0\"/><PARAM id=\"cancel\" value=\"0.0\"/><PARAM id=\"dry\" value=\"1.0\"/>"
        "<PARAM id=\"echoSend\" value=\"1.0\"/><PARAM id=\"echoVol\" value=\"0.6000000238418579\"/>"
        "<PARAM id=\"input\" value=\"0.5\"/><PARAM id=\"intensity\" value=\"0.4000000059604645\"/>"
        "<PARAM id=\"mode\" value=\"3.0\"/><PARAM id=\"outLevel\" value=\"1.0\"/><PARAM id=\"output\" value=\"0.0\"/>"
        "<PARAM id=\"power\" value=\"1.0\"/><PARAM id=\"rate\" value=\"0.5\"/><PARAM id=\"revType\" value=\"0.0\"/>"
        "<PARAM id=\"reverbVol\" value=\"0.300000011920929\"/><PARAM id=\"tapeAge\" value=\"0.300000011920929\"/>"
        "<PARAM id=\"treble\" value=\"0.0\"/></Tarnwell74>";
    const auto b = save (p);
    // Again 9 bytes more than the text: the header and the terminating zero.
    ASSERT_EQ (b.size(), expected.size() + 9);
    EXPECT_EQ (textOf (b), expected);

    // A chosen program is written as its number; decibels and item indices as plain values.
    p.setCurrentProgram (37);
    const auto text = textOf (save (p));
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Tarnwell74 program=\"37\"><PARAM id=\"bass\" value=\"0.0\"/>", 0), 0u) << text;
    EXPECT_NE (text.find ("<PARAM id=\"outLevel\" value=\"0.0\"/><PARAM id=\"output\" value=\"0.0\"/>"), std::string::npos) << text;
    EXPECT_NE (text.find ("<PARAM id=\"mode\" value=\"7.0\"/>"), std::string::npos) << text;
}

TEST (SavedState, RandomSetsRoundTripIntoANewInstance)
{
    // A fixed seed, so every run draws the same 25 programs and parameter sets.
    juce::Random rng (1234);
    for (int round = 0; round < 25; ++round)
    {
        TarnwellProcessor a;
        // Each round picks a random program, then sets a random subset of parameters to random
        // normalised values.
        a.setCurrentProgram (rng.nextInt (40));
        for (auto* prm : a.getParameters())
            if (rng.nextBool())
                prm->setValueNotifyingHost (rng.nextFloat());
        const auto saved = save (a);

        TarnwellProcessor b;
        restore (b, saved);
        // A new instance restored from the block must hold the same plain values and the same
        // program.
        EXPECT_EQ (allValues (b), allValues (a)) << round;
        EXPECT_EQ (b.getCurrentProgram(), a.getCurrentProgram());
        // Saving the restored instance must reproduce the block byte for byte.
        EXPECT_EQ (save (b), saved) << round;
    }
}

TEST (SavedState, RestoreUndoesLaterChanges)
{
    TarnwellProcessor p;
    setDistinctState (p);
    const auto saved = save (p);
    const auto values = allValues (p);

    // Program 2 and bass (index 7) at 0.9 are changed after the save. The restore must bring back
    // program 23 and every saved value.
    p.setCurrentProgram (2);
    p.getParameters()[7]->setValueNotifyingHost (0.9f);
    restore (p, saved);
    EXPECT_EQ (allValues (p), values);
    EXPECT_EQ (p.getCurrentProgram(), 23);
    EXPECT_EQ (save (p), saved);
}

TEST (SavedState, RestoreAnnouncesEveryValueWithoutGestures)
{
    TarnwellProcessor source;
    setDistinctState (source);
    const auto saved = save (source);

    struct Log : juce::AudioProcessorListener
    {
        std::vector<int> changed;
        int gestures = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            changed.push_back (index);
        }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } log;

    TarnwellProcessor p;
    // Done before the listener is added, so only the second restore's announcements are logged.
    restore (p, save (p)); // same values as held: still announced
    p.addListener (&log);
    restore (p, saved);
    p.removeListener (&log);
    EXPECT_EQ (log.gestures, 0);
    // Only presence is checked: each index from 0 to 15 must appear at least once, and repeats are
    // allowed.
    for (int k = 0; k < 16; ++k)
        EXPECT_NE (std::find (log.changed.begin(), log.changed.end(), k), log.changed.end()) << k;
}

// A host restores by picking the program it remembers, then restoring the state, and a program's
// values reach it only after the restore while the restore's own announcements never do (JUCE's
// wrapper drops them). JUCE's wrapper asks for the current program when the host brings its
// controller in step after the restore, on the restoring thread: there, once, every value is
// announced as it is then, without gestures. Nothing else announces: not the audio blocks, not
// another thread asking, not a restore without a program before it.
TEST (SavedState, TheRestoringThreadAnnouncesEveryValueWhenItNextAsksForTheProgram)
{
    struct Log : juce::AudioProcessorListener
    {
        std::vector<std::pair<int, float>> changed;
        int gestures = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // Keeps the value as well, so it can be compared with the parameter's value when the
            // program is asked for.
            changed.emplace_back (index, value);
        }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } log;

    TarnwellProcessor source;
    setDistinctState (source);
    const auto saved = save (source);

    TarnwellProcessor p;
    // Prepared so that processBlock can run between the steps.
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Runs f on a new thread and joins it, so the call has finished before the test goes on, and
    // it came from a thread other than the test's.
    const auto onOtherThread = [] (const std::function<void()>& f) { std::thread (f).join(); };
    struct Step
    {
        const char* what;
        std::function<void()> before;
        bool askElsewhere;  // another thread asks for the program first
        int program;        // the program then reported
        size_t announced;   // when this thread then asks
    };
    // The steps run in order on one processor, each starting from the state the previous step
    // left. The refused block in step five does not count as a restore. The restore in the next
    // step still follows step five's program choice, so it announces all 16 values.
    const Step steps[] = {
        { "restore alone", [&] { restore (p, saved); }, false, 23, 0 },
        { "program, then restore", [&] { p.setCurrentProgram (12); restore (p, saved); }, false, 23, 16 },
        { "program, then restore, another thread asks first",
          [&] { p.setCurrentProgram (3); restore (p, saved); }, true, 23, 16 },
        { "program alone", [&] { p.setCurrentProgram (12); }, false, 12, 0 },
        { "program, then a refused block", [&] { p.setCurrentProgram (5); restore (p, block ("not a state")); }, false, 5, 0 },
        { "... then a restore", [&] { restore (p, saved); }, false, 23, 16 },
        { "program, then restore on another thread",
          [&] { p.setCurrentProgram (7); onOtherThread ([&] { restore (p, saved); }); }, false, 23, 0 },
    };
    for (const auto& step : steps)
    {
        step.before();
        p.addListener (&log);
        // Two audio blocks after each step must announce nothing.
        for (int block = 0; block < 2; ++block)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
        EXPECT_EQ (log.changed.size(), 0u) << step.what << ": blocks";
        if (step.askElsewhere)
        {
            onOtherThread ([&] { p.getCurrentProgram(); });
            EXPECT_EQ (log.changed.size(), 0u) << step.what << ": another thread";
        }
        // Asked twice: the first ask announces the step's count, the second announces nothing, so
        // the announcement happens once.
        for (int ask = 0; ask < 2; ++ask)
        {
            EXPECT_EQ (p.getCurrentProgram(), step.program) << step.what;
            EXPECT_EQ (log.changed.size(), ask == 0 ? step.announced : 0u) << step.what << " " << ask;
            for (const auto& [index, value] : log.changed)
                EXPECT_EQ (value, p.getParameters()[index]->getValue()) << step.what << " " << index;
            log.changed.clear();
        }
        p.removeListener (&log);
        // The gesture count is never reset, so it must still be zero after every step.
        EXPECT_EQ (log.gestures, 0) << step.what;
    }
}

// Blocks that are not ours, or broken beyond reading, leave everything as it was.
TEST (SavedState, UnreadableBlocksChangeNothing)
{
    // A readable block; the broken cases below change one thing about it or use their own text.
    const std::string good = "<Tarnwell74 program=\"4\">" + param ("rate", "0.1") + "</Tarnwell74>";
    const Bytes goodBlock = block (good);
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    // Short blocks, a magic off by one in its first byte, lengths of zero and 0xFFFFFFF0, bad or
    // foreign XML, text that starts with a zero, and text cut inside a character with no
    // terminator. Each must be refused whole.
    const Case cases[] = {
        { "empty", {} },
        { "one byte", Bytes (1, 'V') },
        { "header only", Bytes (goodBlock.begin(), goodBlock.begin() + 8) },
        { "wrong magic", block (good, -1, 0x21324357) },
        { "zero length", block (good, 0) },
        { "negative length", block (good, 0xFFFFFFF0LL) },
        { "not XML", block ("this is not a state") },
        { "broken XML", block ("<Tarnwell74 program=\"4\"><PARAM id=\"rate\" value=\"0.1\"") },
        { "other root",
          block ("<TarnwellSeventyFour program=\"4\">" + param ("rate", "0.1") + "</TarnwellSeventyFour>") },
        { "text behind a zero", block (std::string ("\0", 1) + good) },
        { "cut inside a character", block ("<Tarnwell74 program=\"4\" note=\"caf\xC3", -1, 0x21324356, false) },
        // Each of these would hang or exhaust the XML reader.
        { "processing instruction before text",
          block ("<Tarnwell74 program=\"4\"><?tidy now?> x" + param ("rate", "0.1") + "</Tarnwell74>") },
        { "document type with entities",
          block ("<!DOCTYPE Tarnwell74 [<!ENTITY a \"&a;&a;\">]><Tarnwell74 program=\"4\" note=\"&a;\">"
                 + param ("rate", "0.1") + "</Tarnwell74>") },
        { "character reference cut off at the end", block ("<Tarnwell74 program=\"4\">" + param ("rate", "0.1") + "&#x4") },
        { "character reference without its end",
          block ("<Tarnwell74 program=\"4\" note=\"&#x41\">" + param ("rate", "0.1") + "</Tarnwell74>") },
        { "markup in an entity name", block ("<Tarnwell74 program=\"4\">&<PARAM id=\"rate\" value=\"&#x41;\"/></Tarnwell74>") },
        { "nesting without end", block ("<Tarnwell74 program=\"4\">" + param ("rate", "0.1") + [] {
              // 200000 nested elements that are never closed.
              std::string deep;
              for (int i = 0; i < 200000; ++i)
                  deep += "<a>";
              return deep;
          }() + "</Tarnwell74>") },
    };

    TarnwellProcessor p;
    setDistinctState (p);
    const auto before = save (p);
    for (const auto& c : cases)
    {
        // Empty input goes in as nullptr with size 0. Every other case goes through a guarded
        // copy, so a read past its size faults.
        if (c.bytes.empty())
            p.setStateInformation (nullptr, 0);
        else
            p.setStateInformation (GuardedCopy (c.bytes).data, int (c.bytes.size()));
        // A refused block leaves the saved bytes, the program included, exactly as before.
        EXPECT_EQ (save (p), before) << c.what;
    }
    // A size that claims more than the pointer holds is the host's promise; nullptr is not.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (save (p), before);
}

// JUCE's value tree reads an attribute whose name starts with "base64:" as binary data and
// allocates the byte count written in front of it ("-1" is 2^64 bytes). The format never writes
// one, so a block holding one is refused whole, wherever it sits and whatever its count; names
// that only look alike are ordinary attributes.
TEST (SavedState, BinaryAttributesAreRefused)
{
    // Counts that are negative, too large for 32 bits, zero, mismatched with the data, or missing;
    // every one is refused.
    const char* counts[] = { "-1.AAAA", "3000000000.", "-2.AAAA", "2147483648.AAAA", "4294967295.",
                             "18446744073709551615.", "0.", "4.AAAAAA", "no count" };
    // The attribute is placed in three spots: in place of a parameter's value, beside a normal
    // value, and on the root.
    const auto onParameter = [] (const std::string& data) {
        return "<Tarnwell74 program=\"5\">" + param ("rate", "0.25") + "<PARAM id=\"tapeAge\" base64:value=\"" + data
               + "\"/></Tarnwell74>";
    };
    const auto besideValue = [] (const std::string& data) {
        return "<Tarnwell74 program=\"5\"><PARAM id=\"rate\" value=\"0.25\" base64:note=\"" + data + "\"/></Tarnwell74>";
    };
    const auto onRoot = [] (const std::string& data) {
        return "<Tarnwell74 program=\"5\" base64:program=\"" + data + "\">" + param ("rate", "0.25") + "</Tarnwell74>";
    };

    TarnwellProcessor p;
    setDistinctState (p);
    const auto before = save (p);
    for (const char* count : counts)
        for (const auto& text : { onParameter (count), besideValue (count), onRoot (count) })
        {
            // No exception may escape, and the state stays as it was.
            EXPECT_NO_THROW (restore (p, block (text))) << text;
            EXPECT_EQ (save (p), before) << text;
        }

    // Names that differ in case, lack the colon, use an underscore or carry a prefix are ordinary
    // attributes.
    for (const char* name : { "Base64:value", "base64", "base64_value", "xbase64:value" })
    {
        TarnwellProcessor q;
        const auto text = std::string ("<Tarnwell74 program=\"5\"><PARAM id=\"rate\" value=\"0.25\" ") + name
                          + "=\"-1.AAAA\"/></Tarnwell74>";
        EXPECT_NO_THROW (restore (q, block (text))) << name;
        // The block is read: program 5 and rate 0.25 are applied.
        EXPECT_EQ (q.getCurrentProgram(), 5) << name;
        EXPECT_FLOAT_EQ (raw (q, "rate"), 0.25f) << name;
        // The lookalike attribute is kept and written back in the next save with its text
        // unchanged.
        EXPECT_NE (textOf (save (q)).find (std::string (name) + "=\"-1.AAAA\""), std::string::npos) << name;
    }
}

// Blocks that are read, each with what must come of them.
TEST (SavedState, ReadableBlocksFollowTheirRules)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        std::function<void (TarnwellProcessor&)> check;
    };
    // Wraps attributes and body in the root element.
    const auto root = [] (const std::string& attrs, const std::string& body) {
        return "<Tarnwell74" + attrs + ">" + body + "</Tarnwell74>";
    };
    const std::string rate = param ("rate", "0.25");
    const Case cases[] = {
        { "root in lower case", block ("<tarnwell74 program=\"3\">" + rate + "</tarnwell74>"),
          [] (TarnwellProcessor& p) {
              EXPECT_EQ (p.getCurrentProgram(), 3);
              EXPECT_EQ (raw (p, "rate"), 0.25f);
              // A lower-case root is read, but the next save writes the usual tag.
              EXPECT_EQ (xmlOf (save (p))->getTagName(), "Tarnwell74");
          } },
        { "declaration, comments and blanks around the document",
          block ("\n <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- kept by hand -->\n"
                 + root (" program=\"7\"", "\n  " + rate + "\n") + "\n"),
          [] (TarnwellProcessor& p) {
              EXPECT_EQ (p.getCurrentProgram(), 7);
              EXPECT_EQ (raw (p, "rate"), 0.25f);
          } },
        { "character references", block (root (" program=\"1\" note=\"&#x41;&#X20AC;&#66;&amp;&lt;\"", rate)),
          [] (TarnwellProcessor& p) {
              // Hex references with x or X, decimal references and named references are decoded,
              // and the decoded note survives a save.
              EXPECT_EQ (xmlOf (save (p))->getStringAttribute ("note"),
                         juce::String (juce::CharPointer_UTF8 ("A\xE2\x82\xAC" "B&<")));
          } },
        { "no program", block (root ("", rate)), [] (TarnwellProcessor& p) { EXPECT_EQ (p.getCurrentProgram(), 0); } },
        { "program past the list", block (root (" program=\"57\"", rate)),
          [] (TarnwellProcessor& p) {
              // 57 is limited to the last program, 39. Applying program 39 would have set output
              // to -0.7 dB, so -10.5 shows that only the stored number changed.
              EXPECT_EQ (p.getCurrentProgram(), 39);
              EXPECT_EQ (raw (p, "rate"), 0.25f); // restored values stand; no program is applied
              EXPECT_EQ (raw (p, "output"), -10.5f);
          } },
        { "negative program", block (root (" program=\"-4\"", rate)),
          [] (TarnwellProcessor& p) { EXPECT_EQ (p.getCurrentProgram(), 0); } },
        { "huge program", block (root (" program=\"99999999999\"", rate)),
          [] (TarnwellProcessor& p) { EXPECT_EQ (p.getCurrentProgram(), 39); } },
        { "program not a number", block (root (" program=\"x\"", rate)),
          [] (TarnwellProcessor& p) { EXPECT_EQ (p.getCurrentProgram(), 0); } },
        { "some elements missing", block (root (" program=\"8\"", rate)),
          [] (TarnwellProcessor& p) {
              // Parameters missing from the block keep their values, and the next save still
              // writes all 16.
              EXPECT_EQ (p.getCurrentProgram(), 8);
              EXPECT_EQ (raw (p, "rate"), 0.25f);
              EXPECT_EQ (raw (p, "output"), -10.5f); // kept
              EXPECT_EQ (raw (p, "power"), 0.0f);    // kept
              EXPECT_EQ (xmlOf (save (p))->getNumChildElements(), 16);
          } },
        { "element without value",
          block (root (" program=\"1\"", "<PARAM id=\"output\"/><PARAM id=\"power\"/>" + rate)),
          [] (TarnwellProcessor& p) {
              // An element with no value resets its parameter to the default: output 0 dB, power
              // on.
              EXPECT_EQ (raw (p, "output"), 0.0f); // default
              EXPECT_EQ (raw (p, "power"), 1.0f);  // default
              EXPECT_EQ (raw (p, "rate"), 0.25f);
          } },
        { "unknown element and attributes",
          block (root (" program=\"2\" owner=\"me\"", "<PARAM id=\"wobble\" value=\"7\"/>" + rate)),
          [] (TarnwellProcessor& p) {
              // Unknown attributes and elements are kept in the next save, in their restored
              // order: "wobble" comes first, making 17 children.
              auto xml = xmlOf (save (p));
              ASSERT_NE (xml, nullptr);
              EXPECT_EQ (xml->getStringAttribute ("owner"), "me");
              auto* first = xml->getFirstChildElement();
              EXPECT_EQ (first->getStringAttribute ("id"), "wobble"); // restored order is kept
              EXPECT_EQ (first->getStringAttribute ("value"), "7");
              EXPECT_EQ (xml->getNumChildElements(), 17);
          } },
        { "value not a number", block (root ("", param ("output", "loud") + param ("rate", "fast"))),
          [] (TarnwellProcessor& p) {
              // Text that is not a number reads as 0 in plain units.
              EXPECT_EQ (raw (p, "output"), 0.0f);
              EXPECT_EQ (raw (p, "rate"), 0.0f);
          } },
        { "attribute given twice",
          block (root (" program=\"4\" program=\"9\"", "<PARAM id=\"rate\" value=\"0.25\" value=\"0.75\"/>")),
          [] (TarnwellProcessor& p) {
              // The first one counts, and it is what the next save holds.
              EXPECT_EQ (p.getCurrentProgram(), 4);
              // The first "value" wins over 0.75.
              EXPECT_EQ (raw (p, "rate"), 0.25f);
              TarnwellProcessor q;
              restore (q, save (p));
              EXPECT_EQ (q.getCurrentProgram(), 4);
              EXPECT_EQ (raw (q, "rate"), 0.25f);
          } },
        { "value beyond the range", block (root ("", param ("output", "40") + param ("bass", "-3"))),
          [] (TarnwellProcessor& p) {
              // Values are limited to the range: 40 dB becomes 12 and bass -3 becomes -1.
              EXPECT_EQ (raw (p, "output"), 12.0f);
              EXPECT_EQ (raw (p, "bass"), -1.0f);
          } },
        { "non-finite values",
          block (root ("", param ("output", "nan") + param ("rate", "inf") + param ("bass", "-inf")
                               + param ("treble", "1e40") + param ("input", "-NaN") + param ("revType", "inf"))),
          [] (TarnwellProcessor& p) {
              // NaN, ±inf and 1e40, which is beyond float range, all read as plain 0.
              for (const char* id : { "output", "rate", "bass", "treble", "input", "revType" })
                  EXPECT_EQ (raw (p, id), 0.0f) << id;
              for (auto* prm : p.getParameters())
                  EXPECT_TRUE (std::isfinite (prm->getValue()));
              auto xml = xmlOf (save (p));
              // The default of 99 would show if the attribute were missing; the saved value must
              // be 0.
              EXPECT_EQ (xml->getChildByAttribute ("id", "output")->getDoubleAttribute ("value", 99.0), 0.0);
          } },
        { "length beyond the block", block (root (" program=\"6\"", rate), 100000),
          [] (TarnwellProcessor& p) {
              // The length field claims 100000 bytes, far more than the block holds, yet the block
              // is read and no read goes past its end.
              EXPECT_EQ (p.getCurrentProgram(), 6);
              EXPECT_EQ (raw (p, "rate"), 0.25f);
          } },
        { "zero ends the text early", block (root (" program=\"6\"", rate) + std::string ("\0<junk", 6)),
          [] (TarnwellProcessor& p) { EXPECT_EQ (raw (p, "rate"), 0.25f); } },
        { "malformed UTF-8 inside the text",
          block (root (" program=\"2\" note=\"\xFF\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\"", "\xFF\xFE\xE2\x82" + rate)),
          [] (TarnwellProcessor& p) {
              EXPECT_EQ (p.getCurrentProgram(), 2);
              EXPECT_EQ (raw (p, "rate"), 0.25f);
              // Each malformed piece reads as one replacement character.
              juce::String expected;
              for (int i = 0; i < 10; ++i)
                  expected += juce::String::charToString (juce::juce_wchar (0xfffd));
              // Ten replacement characters in the note; the malformed bytes in the body do not
              // stop rate from being read.
              EXPECT_EQ (xmlOf (save (p))->getStringAttribute ("note"), expected);
          } },
        { "well-formed UTF-8 is kept", block (root (" note=\"\xE2\x82\xAC \xF0\x9F\x8E\xB8 \xC3\xA9\"", rate)),
          [] (TarnwellProcessor& p) {
              EXPECT_EQ (xmlOf (save (p))->getStringAttribute ("note"),
                         juce::String (juce::CharPointer_UTF8 ("\xE2\x82\xAC \xF0\x9F\x8E\xB8 \xC3\xA9")));
          } },
        { "cut inside a character after the document",
          block (root (" program=\"5\"", rate) + "\xE2\x82", -1, 0x21324356, false),
          [] (TarnwellProcessor& p) {
              EXPECT_EQ (p.getCurrentProgram(), 5);
              EXPECT_EQ (raw (p, "rate"), 0.25f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TarnwellProcessor p;
        setDistinctState (p);
        // The block is guarded here too, so reading a good block also must not go past its end.
        const GuardedCopy copy (c.bytes);
        p.setStateInformation (copy.data, int (c.bytes.size()));
        c.check (p);
    }
}

TEST (SavedState, TruncatedTextNeverReadsPastTheBlock)
{
    // Every prefix of a real state, with the length field still claiming the whole text and no
    // terminating zero, ending right before a page the process may not read.
    const auto full = block ("<Tarnwell74 program=\"3\" note=\"\xE2\x82\xAC \xF0\x9F\x8E\xB8\">"
                             + param ("rate", "0.25") + "<PARAM id=\"x\xC3\xA9\"/></Tarnwell74>\xE2\x82\xAC",
                             -1, 0x21324356, false);
    TarnwellProcessor p;
    // Starts at 9 bytes, the header plus one text byte, and ends with the whole block.
    for (size_t n = 9; n <= full.size(); ++n)
    {
        const GuardedCopy copy (Bytes (full.begin(), full.begin() + std::ptrdiff_t (n)));
        // Nothing is checked after each prefix except that no read goes past the page.
        p.setStateInformation (copy.data, int (n));
    }
    // The whole block, cut character and all, is still read.
    EXPECT_EQ (p.getCurrentProgram(), 3);
    EXPECT_EQ (raw (p, "rate"), 0.25f);
}

// The standalone application keeps its state in a file and in its settings, both written from
// getStateInformation: the state file holds the block as it is, the settings hold it as base64
// under "filterState".
TEST (SavedState, StandaloneStateFileAndSettingsRoundTrip)
{
    // A unique path that does not exist yet, made into a directory below.
    const auto dir = juce::File::createTempFile ("tarnwell-state");
    ASSERT_TRUE (dir.createDirectory());

    TarnwellProcessor a;
    setDistinctState (a);
    juce::MemoryBlock data;
    a.getStateInformation (data);

    const auto stateFile = dir.getChildFile ("saved.state");
    ASSERT_TRUE (stateFile.replaceWithData (data.getData(), data.getSize()));
    juce::MemoryBlock fromFile;
    ASSERT_TRUE (stateFile.loadFileAsData (fromFile));
    // The state file holds the block byte for byte.
    EXPECT_EQ (fromFile, data);
    TarnwellProcessor b;
    b.setStateInformation (fromFile.getData(), int (fromFile.getSize()));
    EXPECT_EQ (allValues (b), allValues (a));
    EXPECT_EQ (b.getCurrentProgram(), 23);

    juce::PropertiesFile::Options options;
    options.applicationName = "Tarnwell 74";
    options.filenameSuffix = ".settings";
    options.folderName = dir.getFullPathName();
    {
        juce::PropertiesFile settings (options);
        settings.setValue ("filterState", data.toBase64Encoding());
        ASSERT_TRUE (settings.saveIfNeeded());
    }
    juce::PropertiesFile reread (options);
    juce::MemoryBlock fromSettings;
    // The settings hold base64, which must decode back to the block.
    ASSERT_TRUE (fromSettings.fromBase64Encoding (reread.getValue ("filterState")));
    TarnwellProcessor c;
    c.setStateInformation (fromSettings.getData(), int (fromSettings.getSize()));
    EXPECT_EQ (allValues (c), allValues (a));
    EXPECT_EQ (c.getCurrentProgram(), 23);

    // Removes the directory with both files.
    dir.deleteRecursively();
}

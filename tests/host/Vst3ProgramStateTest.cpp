/*
 * Tests a loaded VST3 build of the effect the way a host sees it: its factory program list and
 * unit info, how picking a program shows up in the normalized parameter values, and saving and
 * restoring state across instances. Helpers read the first 16 parameters, ask the component for
 * IUnitInfo through JUCE's extensions visitor, and unpack or rewrite the effect's XML block inside
 * the host-saved state. With that, tests can inspect the stored program number or replace it. Each
 * test loads fresh instances through Vst3Host::load.
 */
#include "../plugin/ReferencePrograms.h"
#include "Vst3Host.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using namespace Steinberg;

constexpr int kNumEffectParameters = 16;

// Reads the normalized values of the first kNumEffectParameters parameters in index order, so the
// processor must expose at least that many.
std::vector<float> effectValues (juce::AudioProcessor& p)
{
    std::vector<float> v;
    for (int i = 0; i < kNumEffectParameters; ++i)
        v.push_back (p.getParameters()[i]->getValue());
    return v;
}

// The plug-in's own unit information, asked of its component as a VST3 host asks it.
struct UnitInfo
{
    // If the instance offers no VST3 client, or the component has no IUnitInfo, units stays null,
    // and the tests assert on that. The reference gained by queryInterface is released in the
    // destructor.
    explicit UnitInfo (juce::AudioPluginInstance& instance)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override
            {
                component = static_cast<Vst::IComponent*> (client.getIComponentPtr());
            }
            Vst::IComponent* component = nullptr;
        } visitor;
        instance.getExtensions (visitor);
        if (visitor.component != nullptr)
            visitor.component->queryInterface (Vst::IUnitInfo_iid, reinterpret_cast<void**> (&units));
    }
    ~UnitInfo()
    {
        if (units != nullptr)
            units->release();
    }

    Vst::IUnitInfo* units = nullptr;
};

// Turns a null-terminated UTF-16 String128 into a juce::String.
juce::String text (const Vst::String128 s)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s)));
}

// Rewrites the effect's own block inside a host-saved VST3 state (the component's stream holds
// the effect's block first, then the wrapper's private data).
juce::MemoryBlock withEffectText (const juce::MemoryBlock& hostState,
                                  const std::function<juce::String (juce::String)>& edit)
{
    // The host state is JUCE's binary XML, and the component's stream is the base64 text of its
    // IComponent child. If either is missing, an empty block comes back, so effectText then yields
    // an empty string.
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), int (hostState.getSize()));
    if (head == nullptr)
        return {};
    auto* component = head->getChildByName ("IComponent");
    if (component == nullptr)
        return {};
    juce::MemoryBlock stream;
    stream.fromBase64Encoding (component->getAllSubText());

    const auto* bytes = static_cast<const char*> (stream.getData());
    // The effect block holds a 4-byte magic, a 4-byte little-endian length, that many text bytes,
    // then one zero byte. With length 100, the text fills bytes 8 to 107, the zero sits at 108 and
    // the wrapper data starts at 109.
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto newText = edit (juce::String::fromUTF8 (bytes + 8, int (length)));

    juce::MemoryBlock effect;
    {
        juce::MemoryOutputStream out (effect, false);
        // Rebuilds the block in the same layout, with the length taken from the edited text's
        // UTF-8 size; JUCE's writeInt writes little-endian.
        out.writeInt (0x21324356);
        out.writeInt (int (newText.getNumBytesAsUTF8()));
        out.write (newText.toRawUTF8(), newText.getNumBytesAsUTF8());
        out.writeByte (0);
    }
    // Carries over the wrapper's private data unchanged after the new block, skipping the old zero
    // byte.
    effect.append (bytes + 9 + length, stream.getSize() - 9 - length);

    component->deleteAllTextElements();
    component->addTextElement (effect.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*head, result);
    return result;
}

juce::String effectText (const juce::MemoryBlock& hostState)
{
    juce::String found;
    // The edit hands back its input unchanged and only captures it; the rebuilt state is thrown
    // away.
    withEffectText (hostState, [&found] (juce::String t) { return found = t; });
    return found;
}
} // namespace

TEST (Vst3Programs, HostListsFactoryPresetsUnderTheRootUnit)
{
    auto p = Vst3Host::load();
    ASSERT_NE (p, nullptr);
    // There are 40 factory programs, each named as its kReferencePrograms entry, and the unit info
    // below must report the same count.
    ASSERT_EQ (p->getNumPrograms(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (p->getProgramName (i), juce::String (kReferencePrograms[i].name)) << i;

    UnitInfo info (*p);
    ASSERT_NE (info.units, nullptr);
    ASSERT_EQ (info.units->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (info.units->getProgramListInfo (0, list), kResultTrue);
    EXPECT_EQ (text (list.name), "Factory Presets");
    EXPECT_EQ (list.programCount, 40);

    Vst::UnitInfo root {};
    ASSERT_EQ (info.units->getUnitInfo (0, root), kResultTrue);
    EXPECT_EQ (text (root.name), "Root Unit");
    EXPECT_EQ (root.programListId, list.id);

    Vst::String128 name {};
    ASSERT_EQ (info.units->getProgramName (list.id, 35, name), kResultTrue);
    EXPECT_EQ (text (name), "Heads Two & Three");
}

TEST (Vst3Programs, SelectingAProgramChangesTheParametersTheHostSees)
{
    auto p = Vst3Host::load();
    ASSERT_NE (p, nullptr);
    auto* power = Vst3Host::parameterNamed (*p, "Power");
    ASSERT_NE (power, nullptr);
    power->setValueNotifyingHost (0.0f);

    for (int program : { 39, 6, 36 })
    {
        const auto& ref = kReferencePrograms[program];
        p->setCurrentProgram (program);
        EXPECT_EQ (p->getCurrentProgram(), program);
        EXPECT_NEAR (Vst3Host::parameterNamed (*p, "Input Volume")->getValue(), ref.input, 1.0e-6f);
        // Output is mapped from -18..12 dB onto 0..1, so -6 dB gives 12/30 = 0.4. Mode positions
        // 1..12 take 11 steps, out level 0..2 takes 2, and reverb type 0..29 takes 29.
        EXPECT_NEAR (Vst3Host::parameterNamed (*p, "Output Volume")->getValue(), (ref.output + 18.0f) / 30.0f, 1.0e-6f);
        EXPECT_NEAR (Vst3Host::parameterNamed (*p, "Mode Selector")->getValue(), float (ref.modePosition - 1) / 11.0f,
                     1.0e-6f);
        EXPECT_NEAR (Vst3Host::parameterNamed (*p, "Output Level")->getValue(), float (ref.outLevel) / 2.0f, 1.0e-6f);
        EXPECT_NEAR (Vst3Host::parameterNamed (*p, "Reverb Type")->getValue(), float (ref.reverbType) / 29.0f, 1.0e-6f);
        EXPECT_EQ (power->getValue(), 1.0f);
        EXPECT_EQ (Vst3Host::parameterNamed (*p, "Reverb Type")->getCurrentValueAsText(),
                   program == 39 ? "Concert" : program == 6 ? "Tank 74" : "Small room");
    }
}

TEST (Vst3State, SavedProjectRestoresIntoANewInstance)
{
    auto a = Vst3Host::load();
    ASSERT_NE (a, nullptr);
    a->setCurrentProgram (17);
    juce::Random rng (99);
    for (int i = 0; i < kNumEffectParameters; ++i)
    {
        if (i == 14) // leave the power on
            continue;
        auto* prm = a->getParameters()[i];
        auto value = rng.nextFloat();
        if (prm->isDiscrete()) // a value the parameter can hold, so the host's copy is exact too
            value = float (juce::roundToInt (value * float (prm->getNumSteps() - 1))) / float (prm->getNumSteps() - 1);
        prm->setValueNotifyingHost (value);
    }
    juce::MemoryBlock saved;
    a->getStateInformation (saved);
    // The effect text still records program 17 after all the edits, so the edits do not clear the
    // program number.
    EXPECT_TRUE (effectText (saved).contains ("<Tarnwell74 program=\"17\"")) << effectText (saved);

    auto b = Vst3Host::load();
    ASSERT_NE (b, nullptr);
    b->setStateInformation (saved.getData(), int (saved.getSize()));
    EXPECT_EQ (b->getCurrentProgram(), 17);
    const auto expected = effectValues (*a);
    const auto actual = effectValues (*b);
    for (int i = 0; i < kNumEffectParameters; ++i)
        EXPECT_NEAR (actual[size_t (i)], expected[size_t (i)], 1.0e-6f) << a->getParameters()[i]->getName (64);

    juce::MemoryBlock again;
    b->getStateInformation (again);
    // Saving again from the restored instance must give the same effect text, so a restore
    // followed by a save loses nothing.
    EXPECT_EQ (effectText (again), effectText (saved));
}

TEST (Vst3State, AProgramNumberOutsideTheListDoesNotOverwriteTheProject)
{
    auto a = Vst3Host::load();
    ASSERT_NE (a, nullptr);
    a->setCurrentProgram (3);
    a->getParameters()[4]->setValueNotifyingHost (0.125f); // rate
    a->getParameters()[15]->setValueNotifyingHost (20.0f / 29.0f); // reverb type
    juce::MemoryBlock saved;
    a->getStateInformation (saved);

    // The values 57 and 40 lie past the last index, 39, and -2 is negative. Each one replaces
    // program="3" in the saved text.
    for (const char* stored : { "57", "-2", "40" })
    {
        const auto edited = withEffectText (saved, [stored] (juce::String t) {
            return t.replace ("program=\"3\"", juce::String ("program=\"") + stored + "\"");
        });
        // Makes sure the replacement took place, so a pass really exercises the bad number.
        ASSERT_TRUE (effectText (edited).contains (juce::String ("program=\"") + stored + "\""));

        auto b = Vst3Host::load();
        ASSERT_NE (b, nullptr);
        b->setStateInformation (edited.getData(), int (edited.getSize()));
        const auto expected = effectValues (*a);
        const auto actual = effectValues (*b);
        for (int i = 0; i < kNumEffectParameters; ++i)
            EXPECT_NEAR (actual[size_t (i)], expected[size_t (i)], 1.0e-6f)
                << stored << " " << a->getParameters()[i]->getName (64);
        // However the number is handled, the restored instance must keep the project's edited
        // values and report a program within 0..39.
        EXPECT_GE (b->getCurrentProgram(), 0);
        EXPECT_LT (b->getCurrentProgram(), 40);
    }
}

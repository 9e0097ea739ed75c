#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The reading side of the saved-state format: a binary header (magic, then the text length,
    both little-endian 32-bit) followed by one line of XML whose root "Tarnwell74" carries the
    program and one "PARAM" element per parameter.

    A host may hand over any bytes. JUCE's XML reader trusts its input in several ways (character
    lengths, references, entities, nesting), so the text is checked and made well-formed before it
    reads it; a block that could lead it astray is refused as a whole. So is a block with an
    attribute that the value tree would read as binary data ("base64:" names), which the format
    never writes.

    Message thread; every function allocates. */
class StateReader
{
public:
    static constexpr const char* kType = "Tarnwell74";
    static constexpr juce::uint32 kMagic = 0x21324356;

    /** The XML document of a saved block, or null when the block is not one of ours or is unsafe
        to read. */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes);

    /** JUCE's reader keeps an attribute given twice in one tag; the tree reads the first of them
        but writes them all, the last one winning in the text. Keeps only the first, in the whole
        tree, so that what a state reads is what it saves again. */
    static void keepFirstOfEachProperty (juce::ValueTree tree);

    /** The names of the attributes the format writes. An Identifier built from text searches
        JUCE's string pool under a lock, and the restore asks for these hundreds of times. */
    static const juce::Identifier& idName();
    static const juce::Identifier& valueName();
    static const juce::Identifier& programName();

    /** Whether an element carries the given "id". */
    static bool hasId (const juce::ValueTree& element, const juce::String& id);

    /** The element a parameter reads its value from: the first child carrying its ID, or an
        invalid tree. */
    static juce::ValueTree elementFor (const juce::ValueTree& tree, const juce::String& id);
};

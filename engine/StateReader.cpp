#include "engine/StateReader.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace
{
// The text up to the first zero byte with every malformed UTF-8 sequence (a character cut off,
// a stray continuation byte, an overlong form, a surrogate, a code point past U+10FFFF) replaced
// by U+FFFD. JUCE's XML reader steps over a character by the length its first byte announces, so
// one malformed sequence would carry it past the end of the text.
std::string wellFormedUtf8 (const char* bytes, size_t count)
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);
    std::string out;
    out.reserve (count);
    size_t i = 0;
    while (i < count && s[i] != 0)
    {
        const unsigned char lead = s[i];
        if (lead < 0x80)
        {
            out += static_cast<char> (lead);
            ++i;
            continue;
        }

        // Continuation bytes expected, and the range of the first one, which also rules out
        // overlong forms, surrogates and values past U+10FFFF.
        size_t extra = 0;
        unsigned char lo = 0x80, hi = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3;
        if (lead == 0xe0) lo = 0xa0;
        if (lead == 0xed) hi = 0x9f;
        if (lead == 0xf0) lo = 0x90;
        if (lead == 0xf4) hi = 0x8f;

        size_t good = 0; // continuation bytes that fit
        while (good < extra && i + 1 + good < count)
        {
            const unsigned char c = s[i + 1 + good];
            if (c < (good == 0 ? lo : 0x80) || c > (good == 0 ? hi : 0xbf))
                break;
            ++good;
        }

        if (extra > 0 && good == extra)
            out.append (bytes + i, extra + 1);
        else
            out += "\xef\xbf\xbd";
        i += 1 + good;
    }
    return out;
}

// Whether every hexadecimal character reference ("&#x" or "&#X") is complete: at most eight hex
// digits and a ';'. JUCE's reader steps over whatever character ends the digits, so one cut off
// at the end of the text carries it past the end.
bool charReferencesComplete (const std::string& text)
{
    for (auto at = text.find ("&#"); at != std::string::npos; at = text.find ("&#", at + 2))
    {
        if (at + 2 >= text.size() || (text[at + 2] != 'x' && text[at + 2] != 'X'))
            continue;
        size_t i = at + 3, digits = 0;
        while (i < text.size() && digits <= 8 && std::isxdigit (static_cast<unsigned char> (text[i])) != 0)
        {
            ++i;
            ++digits;
        }
        if (digits > 8 || i >= text.size() || text[i] != ';')
            return false;
    }
    return true;
}

// Our blocks hold a declaration and one level of plain elements inside the root. Text that could
// lead JUCE's XML reader astray is refused before it is read:
// - a processing instruction other than the leading declaration (followed by text inside an
//   element, the reader loops for ever);
// - a document type (its entities are expanded without limit);
// - "&<" (the reader parses an unknown entity's name as markup, reading past the name's end);
// - an incomplete hexadecimal character reference (see charReferencesComplete);
// - more tags than any state holds (the reader recurses once per level of nesting, and every
//   level needs a '<' of its own, so their count bounds the depth).
bool isSafeToParse (const std::string& text)
{
    constexpr std::ptrdiff_t maxTags = 512;
    size_t from = 0;
    const auto first = text.find_first_not_of (" \t\r\n");
    if (first != std::string::npos && text.compare (first, 5, "<?xml") == 0)
    {
        const auto end = text.find ("?>", first);
        if (end == std::string::npos)
            return false;
        from = end + 2;
    }
    return text.find ("<?", from) == std::string::npos && text.find ("<!DOCTYPE") == std::string::npos
           && text.find ("&<") == std::string::npos && charReferencesComplete (text)
           && std::count (text.begin(), text.end(), '<') <= maxTags;
}

// Whether an element or any element inside it carries an attribute that JUCE's value tree reads
// as binary data: a name starting with "base64:" makes it trust the byte count in front of the
// data and allocate that much, up to 2^64 bytes for "-1". Our blocks never hold such attributes.
bool hasBinaryAttribute (const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName (i).startsWith ("base64:"))
            return true;
    for (const auto* child : element.getChildIterator())
        if (hasBinaryAttribute (*child))
            return true;
    return false;
}
} // namespace

std::unique_ptr<juce::XmlElement> StateReader::parse (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kMagic)
        return {};
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return {};

    // The host's bytes need not end in a zero nor on a character boundary: the text is read into
    // a terminated, well-formed copy before anything decodes it.
    const auto count = static_cast<size_t> (juce::jmin (sizeInBytes - 8, length));
    const auto text = wellFormedUtf8 (bytes + 8, count);
    if (! isSafeToParse (text))
        return {};
    auto xml = juce::parseXML (juce::String (juce::CharPointer_UTF8 (text.c_str())));
    if (xml != nullptr && hasBinaryAttribute (*xml))
        return {};
    return xml;
}

const juce::Identifier& StateReader::idName()
{
    static const juce::Identifier name ("id");
    return name;
}

const juce::Identifier& StateReader::valueName()
{
    static const juce::Identifier name ("value");
    return name;
}

const juce::Identifier& StateReader::programName()
{
    static const juce::Identifier name ("program");
    return name;
}

bool StateReader::hasId (const juce::ValueTree& element, const juce::String& id)
{
    const auto* value = element.getPropertyPointer (idName());
    return value != nullptr ? value->toString() == id : id.isEmpty();
}

void StateReader::keepFirstOfEachProperty (juce::ValueTree tree)
{
    juce::NamedValueSet first;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (! first.contains (name))
            first.set (name, tree.getProperty (name));
    }
    if (first.size() != tree.getNumProperties())
    {
        tree.removeAllProperties (nullptr);
        for (const auto& property : first)
            tree.setProperty (property.name, property.value, nullptr);
    }
    for (auto child : tree)
        keepFirstOfEachProperty (child);
}

juce::ValueTree StateReader::elementFor (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& element : tree)
        if (hasId (element, id))
            return element;
    return {};
}

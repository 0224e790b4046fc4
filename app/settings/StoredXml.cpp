#include "StoredXml.h"

#include <cstring>

bool StoredXml::isParsable (const char* utf8, size_t numBytes)
{
    if ((juce::int64) numBytes > maxBytes)
        return false;

    if (! juce::CharPointer_UTF8::isValidString (utf8, (int) numBytes))
        return false;

    // The one declaration may follow a byte-order mark and white space.
    size_t start = 0;

    if (numBytes >= 3 && std::memcmp (utf8, "\xef\xbb\xbf", 3) == 0)
        start = 3;

    while (start < numBytes && juce::CharacterFunctions::isWhitespace (utf8[start]))
        ++start;

    const auto declaration = start + 1 < numBytes && utf8[start] == '<' && utf8[start + 1] == '?';

    for (auto i = declaration ? start + 2 : start; i + 1 < numBytes; ++i)
        if (utf8[i] == '<' && utf8[i + 1] == '?')
            return false;

    return true;
}

bool StoredXml::hasTextBeforeAnElement (const juce::XmlElement& element)
{
    bool textSeen = false;

    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
        {
            textSeen = true;
            continue;
        }

        if (textSeen || hasTextBeforeAnElement (*child))
            return true;
    }

    return false;
}

std::unique_ptr<juce::XmlElement> StoredXml::parse (const juce::String& text)
{
    // The stored bytes, counted as bytes: getNumBytesAsUTF8 decodes, and
    // counts short on the very sequences that must be found.
    const auto* utf8 = text.toRawUTF8();

    if (! isParsable (utf8, std::strlen (utf8)))
        return nullptr;

    return juce::parseXML (text);
}

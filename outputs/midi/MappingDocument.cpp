#include "MappingDocument.h"

#include "StoredXml.h"

#include <algorithm>
#include <limits>

juce::String MappingDocument::write (const MappingSet& mappings)
{
    juce::XmlElement root ("MAPPINGS");

    for (const auto& [name, entry] : mappings)
    {
        auto* e = root.createNewChildElement ("MAPPING");
        e->setAttribute ("object", name);
        e->setAttribute ("isNote", entry.isNote ? "1" : "0");
        e->setAttribute ("channel", entry.channel);
        e->setAttribute ("number", entry.number);
        e->setAttribute ("onVelocity", entry.onVelocity);
        e->setAttribute ("offVelocity", entry.offVelocity);
    }

    // The default layout: declaration, empty line, CRLF, two-space indent,
    // attributes wrapped once a line's attributes pass 60 characters.
    return root.toString();
}

namespace
{
    // Leading white space and a sign ('+' or '-') allowed; reading stops at
    // the first non-digit; no digits read as 0. A hand-written number too
    // large for an int stops growing at the int's limit instead of wrapping.
    int readInt (const juce::XmlElement& e, const char* attribute)
    {
        const auto text = e.getStringAttribute (attribute);
        auto s = text.getCharPointer().findEndOfWhitespace();
        const auto negative = *s == '-';

        if (*s == '-' || *s == '+')
            ++s;

        constexpr auto limit = (juce::int64) std::numeric_limits<int>::max();
        juce::int64 value = 0;

        for (auto c = *s; c >= '0' && c <= '9'; c = *++s)
            value = std::min (limit, value * 10 + (c - '0'));

        return (int) (negative ? -value : value);
    }

    bool readBool (const juce::XmlElement& e, const char* attribute)
    {
        if (! e.hasAttribute (attribute))
            return false;

        const auto first = e.getStringAttribute (attribute).trimStart()[0];
        return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
    }
}

bool MappingDocument::read (const juce::String& document, MappingSet& mappings)
{
    const auto root = StoredXml::parse (document);

    if (root == nullptr)
        return false;

    // Tag names are not checked: any child of the root is a mapping.
    for (auto* child : root->getChildIterator())
    {
        if (child->isTextElement())
            continue;

        auto& entry = mappings[child->getStringAttribute ("object")];
        entry.isNote = readBool (*child, "isNote");
        entry.channel = readInt (*child, "channel");
        entry.number = readInt (*child, "number");
        entry.onVelocity = readInt (*child, "onVelocity");
        entry.offVelocity = readInt (*child, "offVelocity");
    }

    return true;
}

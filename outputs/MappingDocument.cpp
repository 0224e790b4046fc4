#include "MappingEntry.h"
#include "StoredXml.h"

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
    // Leading white space and a sign allowed; reading stops at the first
    // non-digit; no digits read as 0.
    int readInt (const juce::XmlElement& e, const char* attribute)
    {
        return e.getStringAttribute (attribute).getIntValue();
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

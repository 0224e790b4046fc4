#include "FuzzEntries.h"

#include "OscDatagramReader.h"
#include "OscInput.h"

namespace
{
    // Every message, however deep in bundles, goes through the filter; the
    // walk also proves that what was read is no bigger than the datagram.
    juce::String walk (const juce::OSCBundle::Element& element, size_t size, size_t& words)
    {
        if (element.isMessage())
        {
            const auto& message = element.getMessage();
            const auto command = OscInput::commandFor (message);
            juce::ignoreUnused (command);

            // Address and type tags take a word each at least, and each argument one.
            words += 2 + (size_t) message.size();

            // JUCE keeps a pattern without its trailing slashes: "/////" is "".
            const auto address = message.getAddressPattern().toString();

            if (address.isNotEmpty() && ! address.startsWithChar ('/'))
                return "a message was read with the address " + address.quoted();
        }
        else
        {
            // "#bundle" and the time tag.
            words += 4;

            for (const auto& inner : element.getBundle())
                if (auto broken = walk (inner, size, words); broken.isNotEmpty())
                    return broken;
        }

        if (words * 4 > size)
            return "more was read than a datagram of " + juce::String ((int) size) + " bytes holds";

        return {};
    }
}

juce::String FuzzEntries::oscDatagram (const juce::uint8* data, size_t size)
{
    prepareProcess();

    // What the input's thread does with each datagram it reads.
    const auto element = OscDatagramReader::read (data, size);

    if (! element.has_value())
        return {};

    if (size % 4 != 0)
        return "a datagram of " + juce::String ((int) size) + " bytes, not whole words, was read";

    size_t words = 0;
    return walk (*element, size, words);
}

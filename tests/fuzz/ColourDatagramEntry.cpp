/*
 * Fuzz entry for the colour port: it decodes at most 64 bytes as the receive loop would, requires
 * that a datagram decodes to a colour exactly when it is 4 bytes long, and checks that a shared
 * look and feel then reports that colour as its main colour.
 */
#include "FuzzEntries.h"

#include "ColorReceiver.h"
#include "LookAndFeel_BT.h"

juce::String FuzzEntries::colourDatagram (const juce::uint8* data, size_t size)
{
    prepareProcess();

    // The receive loop reads into 64 bytes; longer datagrams arrive cut.
    const auto received = (int) std::min<size_t> (size, 64);
    const auto colour = ColorReceiver::decode (data, received);

    if (colour.has_value() != (size == 4))
        return "a datagram of " + juce::String ((int) size) + " bytes was "
               + (colour.has_value() ? "taken as a colour" : "refused");

    if (! colour.has_value())
        return {};

    static LookAndFeel_BT lookAndFeel;
    lookAndFeel.setMainColour (*colour);

    if (lookAndFeel.findColour (OstraColourIds::mainColourId) != *colour)
        return "the look and feel did not take the colour " + colour->toDisplayString (true);

    return {};
}

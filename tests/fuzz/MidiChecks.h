#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** What every message that leaves for a MIDI device must be, whatever came
    in: a status byte, then as many data bytes (below 128) as it calls for. */
namespace MidiChecks
{
    inline juce::String firstMalformed (const std::vector<juce::MidiMessage>& sent)
    {
        for (const auto& m : sent)
        {
            const auto* raw = m.getRawData();
            const auto size = m.getRawDataSize();

            auto describe = [&] {
                return "sent a malformed MIDI message: "
                       + juce::String::toHexString (raw, size) + " (" + juce::String (size) + " bytes)";
            };

            if (size < 1 || raw[0] < 0x80 || raw[0] == 0xf0 || raw[0] == 0xf7)
                return describe();

            if (size != juce::MidiMessage::getMessageLengthFromFirstByte (raw[0]))
                return describe();

            for (int i = 1; i < size; ++i)
                if (raw[i] >= 0x80)
                    return describe();
        }

        return {};
    }
}

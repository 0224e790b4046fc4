#pragma once

#include <juce_core/juce_core.h>

/** A capture of the namespace's loopback by tshark into a file of its own,
    and tshark's reading of it: what a real dissector makes of our packets. */
class TsharkCapture final
{
public:
    TsharkCapture() = default;
    ~TsharkCapture();

    /** Starts capturing `packets` packets that match the capture filter (at
        most 30 s); returns once tshark says the capture runs, so that no
        packet is missed, or false when it could not start. */
    bool start (const juce::String& filter, int packets);

    /** Waits for the capture to end, then runs `tshark -r FILE` with the
        given options and returns what it printed. */
    juce::String read (const juce::StringArray& options);

private:
    juce::File file = juce::File::createTempFile (".pcap");
    juce::ChildProcess tshark;

    JUCE_DECLARE_NON_COPYABLE (TsharkCapture)
};

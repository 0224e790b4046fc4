#pragma once

#include <juce_osc/juce_osc.h>

#include <cmath>

/** The beat as OSC messages to one host and port (off by default):

    - "/ostra/beat" with the beat's number in its bar (int32, 1 for the first),
      at every beat;
    - "/ostra/bar" with 1 (int32) on the first beat of every bar, after its
      "/ostra/beat";
    - "/ostra/bpm" with the tempo (float32) whenever it differs from the last
      one sent, and at once after the output is switched on or moved.

    The host is an IPv4 address (the exchange refuses names, whose lookup
    could hold the message thread). The socket is bound to a port of the
    system's choosing when the output is switched on, and closed when it is
    switched off.

    Threads: one thread at a time, no locking of its own (the beat output
    step calls it from the message and beat threads under its lock).
*/
class OscBeatSender final
{
public:
    struct Settings
    {
        bool enabled = false;
        juce::String host { "127.0.0.1" };
        int port = 9000;

        /** Takes one of the "OSC Output ..." values, checked as the exchange
            checks it; returns whether the name was one of them. */
        bool apply (const juce::String& name, const juce::var& value);

        bool operator== (const Settings& o) const noexcept { return enabled == o.enabled && host == o.host && port == o.port; }
    };

    OscBeatSender() = default;

    void setSettings (const Settings& newSettings);
    const Settings& getSettings() const noexcept { return settings; }

    /** A new beat: beatInBar 0 is a bar's first. */
    void beat (int beatInBar);

    /** The tempo now; sent only when it changed. */
    void tempo (double bpm);

    /** Messages handed to the socket since the start. */
    int getNumSent() const noexcept { return sent; }

private:
    void send (const juce::OSCMessage& message);

    Settings settings;
    juce::OSCSender sender;
    bool connected = false;
    double lastTempo = std::nan ("");
    int sent = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscBeatSender)
};

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Carries every setting as a named value to every interested object.

    A change is broadcast, synchronously and in joining order, to all
    participants, the sender included. The preferences store joins first, so a
    value is on disk before anyone else reacts to it.

    Threads: [message thread] only; the exchange has no lock.
*/
class ValueExchange final
{
public:
    class Participant
    {
    public:
        /** Leaves the exchange it joined, so nothing is ever delivered to a
            destroyed participant. */
        virtual ~Participant();

        virtual void valueChanged (juce::String name, juce::var value) = 0;

        /** Broadcasts through the exchange this participant joined. */
        void sendValue (const juce::String& name, const juce::var& value);

        ValueExchange* exchange = nullptr;
    };

    ValueExchange() = default;
    ~ValueExchange();

    /** Appends the participant and points it at this exchange. */
    void join (Participant& participant);

    /** Removes it, searching from the end, keeping the order of the others. */
    void leave (Participant& participant);

    /** Calls valueChanged on every participant in joining order. Participants
        may broadcast again from inside (the nested broadcast completes first)
        and may join or leave meanwhile. A numeric value is first made fit for
        its name (ValueLimits::checked). */
    void broadcast (const juce::String& name, const juce::var& value);

    const std::vector<Participant*>& getParticipants() const noexcept { return participants; }

private:
    bool contains (const Participant* p) const;

    std::vector<Participant*> participants;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueExchange)
};

/** The one table of value names. */
namespace ValueNames
{
    inline constexpr const char* keepOnTop = "Keep On Top";
    inline constexpr const char* linkOutput = "LinkOutput";
    inline constexpr const char* latencyCompensation = "Latency Compensation";
    inline constexpr const char* sendBeatOverMidi = "Send Beat Over Midi";
    inline constexpr const char* midiInput = "MidiInput";
    inline constexpr const char* midiOutput = "MidiOutput";
    inline constexpr const char* midiClock = "MidiClock";
    // The names of the devices the three choices above opened last; written
    // by the MIDI manager, read when an identifier is unknown (another backend).
    inline constexpr const char* midiInputName = "MidiInputName";
    inline constexpr const char* midiOutputName = "MidiOutputName";
    inline constexpr const char* midiClockName = "MidiClockName";
    inline constexpr const char* midiMapping = "MidiMapping";
    inline constexpr const char* mainColor = "MainColor";
    inline constexpr const char* leftChannel = "L";
    inline constexpr const char* rightChannel = "R";
    inline constexpr const char* metronomeVolume = "Metronome Volume";
    inline constexpr const char* metronomeOffset = "Metronome Offset"; // ms, -500 to 500, default 0
    // The other beat outputs' offsets, in the same range and with the same default.
    inline constexpr const char* dmxOffset = "DMX Offset"; // Art-Net and sACN
    inline constexpr const char* oscOutputOffset = "OSC Output Offset";
    inline constexpr const char* midiFeedbackOffset = "MIDI Feedback Offset";
    inline constexpr const char* midiClockOffset = "MIDI Clock Offset";
    inline constexpr const char* outputVolume = "Output Volume";
    inline constexpr const char* driverErrorCompensation = "Driver Error Compensation";
    inline constexpr const char* autoTempo = "Auto Tempo";                // "0" (default) or "1"
    inline constexpr const char* beatsPerBar = "Beats Per Bar";           // 4 (default) or 3
    inline constexpr const char* autoTempoMinimum = "Auto Tempo Minimum"; // BPM, 60 by default
    inline constexpr const char* autoTempoMaximum = "Auto Tempo Maximum"; // BPM, 200 by default

    // The Art-Net output; ValueLimits holds the ranges and defaults.
    inline constexpr const char* artNetEnabled = "Art-Net Enabled";         // on by default
    inline constexpr const char* artNetDestination = "Art-Net Destination"; // an IPv4 address
    inline constexpr const char* artNetUniverse = "Art-Net Universe";
    inline constexpr const char* artNetBeatChannel = "Art-Net Beat Channel";
    inline constexpr const char* artNetBarChannel = "Art-Net Bar Channel"; // 0 is off

    // Which protocols the DMX output speaks ("Art-Net" by default, "sACN" or
    // "Both"), and the sACN (E1.31) output; it shares the Art-Net switch and
    // beat and bar channels. ValueLimits holds the ranges and defaults.
    inline constexpr const char* dmxProtocol = "DMX Protocol";
    inline constexpr const char* sacnUniverse = "sACN Universe";
    inline constexpr const char* sacnPriority = "sACN Priority";
    inline constexpr const char* sacnDestination = "sACN Destination"; // empty: the universe's multicast group
    inline constexpr const char* sacnSourceId = "sACN CID";            // a UUID, made when sACN is first chosen

    // The OSC output (off by default) and the OSC input's port.
    inline constexpr const char* oscOutput = "OSC Output";
    inline constexpr const char* oscOutputHost = "OSC Output Host"; // an IPv4 address
    inline constexpr const char* oscOutputPort = "OSC Output Port";
    inline constexpr const char* oscInputPort = "OSC Input Port";

    /** Store key written directly by the session, never broadcast. */
    inline constexpr const char* audioDeviceSettings = "AudioDeviceSettings";
}

#pragma once

#include "JackMidiQueue.h"

#include <jack/jack.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** A JACK MIDI client of the test's own, "ostra-midi-test": plays messages
    out of its port "out" and records what reaches its port "in", each with
    the JACK frame time at which it sits in the graph. */
class TestMidiClient final
{
public:
    struct Received
    {
        std::uint32_t frame;
        std::vector<std::uint8_t> bytes;
        jack_time_t usecs; // when the period holding it ran, plus its offset
    };

    TestMidiClient();
    ~TestMidiClient();

    bool isOpen() const noexcept { return client != nullptr; }
    static juce::String outPort() { return "ostra-midi-test:out"; }
    static juce::String inPort() { return "ostra-midi-test:in"; }

    /** Plays a three-byte message at the start of the next period. */
    void send (std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

    /** When the period that carried the last message from send() ran (JACK's clock). */
    jack_time_t lastSentTime() const noexcept { return sentTime.load(); }

    /** Everything received so far. */
    std::vector<Received> received() const;
    void clearReceived() { readFrom.store (count.load()); }

    std::uint32_t frameTime() const { return jack_frame_time (client); }
    jack_time_t timeOfFrame (std::uint32_t frame) const { return jack_frames_to_time (client, frame); }
    int sampleRate() const { return (int) jack_get_sample_rate (client); }

private:
    static int process (jack_nframes_t frames, void* self);

    static constexpr int maxEvents = 1 << 16;

    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    JackMidiQueue pending;

    struct Slot
    {
        std::uint32_t frame;
        jack_time_t usecs;
        std::uint8_t size;
        std::uint8_t bytes[3];
    };

    std::vector<Slot> events = std::vector<Slot> (maxEvents);
    std::atomic<int> count { 0 };
    std::atomic<int> readFrom { 0 };
    std::atomic<jack_time_t> sentTime { 0 };
};

/*
 * Opens a JACK client with one MIDI output and one MIDI input: send() queues three-byte messages
 * that the process callback writes at frame 0 of the next period, and the callback copies incoming
 * events of up to three bytes into a preallocated slot array. count publishes filled slots, stored
 * with release after the copy and loaded with acquire in received(). clearReceived() only moves
 * readFrom forward, so slots are never reused and at most maxEvents events are kept for the
 * client's life.
 */
#include "TestMidiClient.h"

#include <jack/midiport.h>

TestMidiClient::TestMidiClient()
{
    jack_status_t status {};
    client = jack_client_open ("ostra-midi-test", JackNoStartServer, &status);

    // Without a running server the client stays null, isOpen() reports false and the destructor
    // closes nothing.
    if (client == nullptr)
        return;

    out = jack_port_register (client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    in = jack_port_register (client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, this);

    // A failed registration or activation closes the client again, so a half-set-up client never
    // stays open.
    if (out == nullptr || in == nullptr || jack_activate (client) != 0)
    {
        jack_client_close (client);
        client = nullptr;
    }
}

TestMidiClient::~TestMidiClient()
{
    if (client != nullptr)
    {
        jack_deactivate (client);
        jack_client_close (client);
    }
}

void TestMidiClient::send (std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    const std::uint8_t bytes[] = { status, data1, data2 };
    pending.push (0, bytes, 3);
}

std::vector<TestMidiClient::Received> TestMidiClient::received() const
{
    std::vector<Received> result;
    const auto n = count.load (std::memory_order_acquire);

    for (int i = readFrom.load(); i < n; ++i)
    {
        const auto& e = events[(size_t) i];
        result.push_back ({ e.frame, { e.bytes, e.bytes + e.size }, e.usecs });
    }

    return result;
}

int TestMidiClient::process (jack_nframes_t frames, void* arg)
{
    auto& self = *static_cast<TestMidiClient*> (arg);
    const auto cycleStart = jack_last_frame_time (self.client);
    const auto now = jack_get_time();
    const auto rate = jack_get_sample_rate (self.client);

    auto* outBuffer = jack_port_get_buffer (self.out, frames);
    jack_midi_clear_buffer (outBuffer);
    // Every message drained in a period stamps sentTime with that period's time, so it ends up
    // holding the last period that carried one.
    self.pending.drain ([&self, outBuffer, now] (const JackMidiQueue::Event& e) {
        jack_midi_event_write (outBuffer, 0, e.bytes, e.size);
        self.sentTime.store (now);
    });

    auto* inBuffer = jack_port_get_buffer (self.in, frames);
    const auto n = jack_midi_get_event_count (inBuffer);
    auto c = self.count.load (std::memory_order_relaxed);

    // Once maxEvents slots are full, further events are dropped; events longer than three bytes
    // are skipped without taking a slot.
    for (std::uint32_t i = 0; i < n && c < maxEvents; ++i)
    {
        jack_midi_event_t e;

        if (jack_midi_event_get (&e, inBuffer, i) != 0 || e.size > 3)
            continue;

        auto& slot = self.events[(size_t) c++];
        slot.frame = cycleStart + e.time;
        // The offset in frames becomes microseconds at the sample rate: e.time 48 at 48000 Hz adds
        // 1000 microseconds to the period time.
        slot.usecs = now + (jack_time_t) e.time * 1000000u / rate;
        slot.size = (std::uint8_t) e.size;
        std::copy (e.buffer, e.buffer + e.size, slot.bytes);
    }

    self.count.store (c, std::memory_order_release);
    return 0;
}

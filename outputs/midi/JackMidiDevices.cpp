#include "JackMidiDevices.h"

#include "FrameClock.h"
#include "JuceMidiDevices.h"

#include <jack/midiport.h>

#include <cstdio>
#include <thread>

namespace
{
    const jack_midi_data_t midiClockTick = 0xf8, midiStart = 0xfa;

    // Our port for slot i: "midi_in_1" takes MIDI in, "midi_out_1" sends it.
    jack_port_t* registerPort (jack_client_t* client, bool input, int i)
    {
        const auto name = juce::String (input ? "midi_in_" : "midi_out_") + juce::String (i + 1);
        return jack_port_register (client, name.toRawUTF8(), JACK_DEFAULT_MIDI_TYPE,
                                   input ? JackPortIsInput : JackPortIsOutput, 0);
    }
}

struct JackMidiDevices::InputSlot
{
    jack_port_t* port = nullptr;
    juce::MidiInputCallback* callback = nullptr;
    juce::MidiDeviceInfo info;
    JackMidiQueue received;
    jack_nframes_t sampleRate = 48000;
};

struct JackMidiDevices::OutputSlot
{
    jack_port_t* port = nullptr;
    juce::MidiDeviceInfo info;
    JackMidiQueue pending;
    jack_nframes_t sampleRate = 48000;
    FrameClock clock;
    std::atomic<double> periodSeconds { 0.0 }; // the last period's length: the queue's placement delay
    FrameClock::Period period;                 // the process thread's, kept here rather than on its stack
};

class JackInput final : public MidiInputPort
{
public:
    JackInput (JackMidiDevices& o, JackMidiDevices::InputSlot* s) : owner (o), slot (s) {}
    ~JackInput() override { owner.release (slot); }
    juce::MidiDeviceInfo getInfo() const override { return slot->info; }

private:
    JackMidiDevices& owner;
    JackMidiDevices::InputSlot* slot;
};

class JackOutput final : public MidiOutputPort
{
public:
    JackOutput (JackMidiDevices& o, JackMidiDevices::OutputSlot* s) : owner (o), slot (s) {}
    ~JackOutput() override { owner.release (slot); }
    juce::MidiDeviceInfo getInfo() const override { return slot->info; }
    FrameClock* getFrameClock() noexcept override { return &slot->clock; }
    double getPlacementDelaySeconds() const noexcept override { return slot->periodSeconds.load (std::memory_order_relaxed); }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        if (owner.disconnected.load())
            return;

        auto* client = owner.client.load();
        slot->pending.pushNow ([client] { return (std::uint32_t) jack_frame_time (client); },
                               message.getRawData(), message.getRawDataSize());
    }

private:
    JackMidiDevices& owner;
    JackMidiDevices::OutputSlot* slot;
};

//==============================================================================
std::unique_ptr<JackMidiDevices> JackMidiDevices::connect (const juce::String& clientName)
{
    auto shared = JackClient::obtain (clientName);

    if (shared == nullptr)
        return nullptr;

    std::unique_ptr<JackMidiDevices> devices (new JackMidiDevices (shared, clientName));

    if (! shared->join (*devices))
        return nullptr;

    devices->startThread();
    return devices;
}

JackMidiDevices::JackMidiDevices (std::shared_ptr<JackClient> c, const juce::String& clientName)
    : juce::Thread ("JACK MIDI input"), requestedName (clientName), shared (std::move (c)), client (shared->get())
{
}

JackMidiDevices::~JackMidiDevices()
{
    stopTimer();
    stopThread (1000);
    cancelPendingUpdate();
    shared->leave (*this);

    // Ports still open belong to objects that should have gone first; the
    // client lives on with the audio device, so they leave it here.
    for (auto& s : inputs)
        if (auto* slot = s.exchange (nullptr))
        {
            if (! disconnected.load() && slot->port != nullptr)
                jack_port_unregister (client, slot->port);
            delete slot;
        }

    for (auto& s : outputs)
        if (auto* slot = s.exchange (nullptr))
        {
            if (! disconnected.load() && slot->port != nullptr)
                jack_port_unregister (client, slot->port);
            delete slot;
        }
}

juce::String JackMidiDevices::getClientName() const
{
    return shared->getName();
}

juce::Array<juce::MidiDeviceInfo> JackMidiDevices::listPorts (unsigned long flags) const
{
    juce::Array<juce::MidiDeviceInfo> result;

    if (disconnected.load())
        return result;

    const auto own = getClientName() + ":";

    if (auto** names = jack_get_ports (client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags))
    {
        for (auto** n = names; *n != nullptr; ++n)
        {
            const auto name = juce::String::fromUTF8 (*n);

            if (! name.startsWith (own))
                result.add ({ name, name });
        }

        jack_free (names);
    }

    return result;
}

// A port that produces MIDI is an input for us, one that takes MIDI an output.
juce::Array<juce::MidiDeviceInfo> JackMidiDevices::getInputs() { return listPorts (JackPortIsOutput); }
juce::Array<juce::MidiDeviceInfo> JackMidiDevices::getOutputs() { return listPorts (JackPortIsInput); }

std::unique_ptr<MidiInputPort> JackMidiDevices::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    if (disconnected.load() || ! getInputs().contains ({ identifier, identifier }))
        return nullptr;

    for (int i = 0; i < maxPorts; ++i)
    {
        if (inputs[(size_t) i].load() != nullptr)
            continue;

        auto slot = std::make_unique<InputSlot>();
        slot->callback = &callback;
        slot->info = { identifier, identifier };
        slot->sampleRate = jack_get_sample_rate (client);
        slot->port = registerPort (client, true, i);

        if (slot->port == nullptr)
            return nullptr;

        if (jack_connect (client, identifier.toRawUTF8(), jack_port_name (slot->port)) != 0)
        {
            jack_port_unregister (client, slot->port);
            return nullptr;
        }

        auto* raw = slot.release();
        inputs[(size_t) i].store (raw);
        notify(); // the reader sleeps while no input is open
        return std::make_unique<JackInput> (*this, raw);
    }

    return nullptr;
}

std::unique_ptr<MidiOutputPort> JackMidiDevices::openOutput (const juce::String& identifier)
{
    if (disconnected.load() || ! getOutputs().contains ({ identifier, identifier }))
        return nullptr;

    for (int i = 0; i < maxPorts; ++i)
    {
        if (outputs[(size_t) i].load() != nullptr)
            continue;

        auto slot = std::make_unique<OutputSlot>();
        slot->info = { identifier, identifier };
        slot->sampleRate = jack_get_sample_rate (client);
        slot->port = registerPort (client, false, i);

        if (slot->port == nullptr)
            return nullptr;

        if (jack_connect (client, jack_port_name (slot->port), identifier.toRawUTF8()) != 0)
        {
            jack_port_unregister (client, slot->port);
            return nullptr;
        }

        auto* raw = slot.release();
        outputs[(size_t) i].store (raw);
        return std::make_unique<JackOutput> (*this, raw);
    }

    return nullptr;
}

void JackMidiDevices::waitForProcessCycles()
{
    // Two cycle starts after the slot was emptied, the process callback has
    // finished any pass that still saw it. A stopped server never calls back.
    shared->waitForProcessCycles();
}

void JackMidiDevices::release (InputSlot* slot)
{
    for (auto& s : inputs)
    {
        auto* expected = slot;

        if (s.compare_exchange_strong (expected, nullptr))
            break;
    }

    waitForProcessCycles();

    {
        // The reader may be handing this slot's messages on right now.
        const std::lock_guard<std::mutex> lock (readerLock);
    }

    if (! disconnected.load())
        jack_port_unregister (client, slot->port);

    delete slot;
}

void JackMidiDevices::release (OutputSlot* slot)
{
    // What was sent last (a clock's Stop) still goes out before the port does.
    for (int i = 0; i < 200 && ! disconnected.load() && slot->pending.hasPending(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    waitForProcessCycles();

    // A port buffer nobody clears is delivered again every period, so the
    // port leaves the graph, and the graph change takes effect, while the
    // callback still clears it.
    if (! disconnected.load())
        jack_port_disconnect (client, slot->port);

    waitForProcessCycles();

    for (auto& s : outputs)
    {
        auto* expected = slot;

        if (s.compare_exchange_strong (expected, nullptr))
            break;
    }

    waitForProcessCycles();

    if (! disconnected.load())
        jack_port_unregister (client, slot->port);

    delete slot;
}

//==============================================================================
void JackMidiDevices::process (jack_nframes_t frames) noexcept
{
    const auto cycleStart = (std::uint32_t) jack_last_frame_time (client);

    for (auto& s : outputs)
    {
        if (auto* slot = s.load (std::memory_order_acquire); slot != nullptr && slot->port != nullptr)
        {
            auto* buffer = jack_port_get_buffer (slot->port, frames);
            jack_midi_clear_buffer (buffer);

            // The clock's Start and ticks merge with what was sent, in
            // offset order as JACK requires.
            auto& period = slot->period;
            slot->periodSeconds.store ((double) frames / (double) slot->sampleRate, std::memory_order_relaxed);
            slot->clock.render (cycleStart, frames, (double) slot->sampleRate, period);
            int tick = 0;
            auto startLeft = period.start;

            // Start before a tick at its own offset, as followers count from it.
            const auto writeClockUpTo = [&] (std::uint32_t offset) {
                for (;;)
                {
                    if (startLeft && period.startOffset <= offset
                        && (tick >= period.numTicks || period.startOffset <= period.tickOffsets[tick]))
                    {
                        jack_midi_event_write (buffer, period.startOffset, &midiStart, 1);
                        startLeft = false;
                    }
                    else if (tick < period.numTicks && period.tickOffsets[tick] <= offset)
                    {
                        jack_midi_event_write (buffer, period.tickOffsets[tick++], &midiClockTick, 1);
                    }
                    else
                    {
                        return;
                    }
                }
            };

            writeClockUpTo (0);

            slot->pending.drainPlaced (cycleStart, frames, [&] (std::uint32_t offset, const JackMidiQueue::Event& e) {
                writeClockUpTo (offset);
                jack_midi_event_write (buffer, offset, e.bytes, e.size);
            });

            writeClockUpTo (frames);
        }
    }

    for (auto& s : inputs)
    {
        if (auto* slot = s.load (std::memory_order_acquire); slot != nullptr && slot->port != nullptr)
        {
            auto* buffer = jack_port_get_buffer (slot->port, frames);
            const auto count = jack_midi_get_event_count (buffer);

            for (std::uint32_t i = 0; i < count; ++i)
            {
                jack_midi_event_t event;

                if (jack_midi_event_get (&event, buffer, i) == 0)
                    slot->received.push (cycleStart + event.time, event.buffer, (int) event.size);
            }
        }
    }
}

void JackMidiDevices::run()
{
    // Polled rather than woken: waking a thread would be a system call on the
    // process thread. A millisecond is well below a period. With no input
    // open there is nothing to poll: it sleeps until openInput wakes it.
    while (! threadShouldExit())
    {
        auto anyOpen = false;

        {
            const std::lock_guard<std::mutex> lock (readerLock);

            for (auto& s : inputs)
            {
                if (auto* slot = s.load (std::memory_order_acquire))
                {
                    anyOpen = true;
                    slot->received.drain ([slot] (const JackMidiQueue::Event& e) {
                        const juce::MidiMessage message (e.bytes, (int) e.size, (double) e.frame / (double) slot->sampleRate);
                        slot->callback->handleIncomingMidiMessage (nullptr, message);
                    });
                }
            }
        }

        wait (anyOpen ? 1 : -1);
    }
}

void JackMidiDevices::portsChanged()
{
    triggerAsyncUpdate();
}

void JackMidiDevices::serverGone()
{
    disconnected.store (true);
    triggerAsyncUpdate();
}

void JackMidiDevices::handleAsyncUpdate()
{
    if (disconnected.load() && ! isTimerRunning())
    {
        goneSince = juce::Time::getMillisecondCounterHiRes();
        std::printf ("MIDI: the JACK server went away; rejoining when it returns\n");
        std::fflush (stdout);
        startTimer (500);
    }

    if (onDeviceListChanged)
        onDeviceListChanged();
}

void JackMidiDevices::timerCallback()
{
    if (disconnected.load() && reconnect())
    {
        stopTimer();
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - goneSince) / 1000.0;
        std::printf ("MIDI: rejoined the JACK server as \"%s\", %.1f s after it went away\n",
                     getClientName().toRawUTF8(), seconds);
        std::fflush (stdout);

        // The lists fill again, and the manager reopens what it lost.
        triggerAsyncUpdate();
    }
}

bool JackMidiDevices::reconnect()
{
    // The audio device may have joined the returned server first; then its
    // client is ours too.
    auto fresh = JackClient::obtain (requestedName);

    if (fresh == nullptr)
        return false;

    // Ports still held by their owners move to the new client; the manager
    // has normally closed them all when the lists emptied. The new client
    // may already be running (the audio device may have opened it), so the
    // slots change before its process thread can see us.
    for (size_t i = 0; i < inputs.size(); ++i)
        if (auto* slot = inputs[i].load())
            slot->port = registerPort (fresh->get(), true, (int) i);

    for (size_t i = 0; i < outputs.size(); ++i)
        if (auto* slot = outputs[i].load())
            slot->port = registerPort (fresh->get(), false, (int) i);

    if (! fresh->join (*this))
        return false;

    shared->leave (*this);
    droppedClients.push_back (std::exchange (shared, fresh));
    client.store (shared->get());
    disconnected.store (false);
    ++reconnections;

    for (auto& s : inputs)
        if (auto* slot = s.load(); slot != nullptr && slot->port != nullptr)
            jack_connect (client, slot->info.identifier.toRawUTF8(), jack_port_name (slot->port));

    for (auto& s : outputs)
        if (auto* slot = s.load(); slot != nullptr && slot->port != nullptr)
            jack_connect (client, jack_port_name (slot->port), slot->info.identifier.toRawUTF8());

    return true;
}

/*
 * Implements a JUCE audio device on a shared JACK client. The constructor registers one port per
 * port of the chosen clients and joins the client, and open() connects the chosen channels.
 * updateActivePorts() then derives the active channels from what is actually connected and
 * restarts the callback when they change. start and stop hand the callback over through an atomic
 * that process() reads without locking. Once the shared client reports the server gone, queries
 * return 0 and JACK calls are skipped.
 */
#include "JackAudioDevice.h"

#include <thread>

namespace
{
    // Port names count from 1, as in_1, in_2. A port the server refuses is left out, so the vector
    // can be shorter than count and later ports shift down one index.
    std::vector<jack_port_t*> registerPorts (jack_client_t* client, const char* prefix, unsigned long flags, int count)
    {
        std::vector<jack_port_t*> ports;

        for (int i = 0; i < count; ++i)
        {
            const auto name = juce::String (prefix) + juce::String (i + 1);

            if (auto* port = jack_port_register (client, name.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, flags, 0))
                ports.push_back (port);
        }

        return ports;
    }

    int latencyOf (const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode)
    {
        jack_nframes_t latency = 0;

        for (auto* port : ports)
        {
            jack_latency_range_t range {};
            jack_port_get_latency_range (port, mode, &range);
            latency = std::max (latency, range.max);
        }

        return (int) latency;
    }
}

// Port counts come from the chosen clients' ports as they are at construction; ports those clients
// add later get no port here.
JackAudioDevice::JackAudioDevice (const juce::String& in, const juce::String& out, std::shared_ptr<JackClient> client,
                                  std::function<void()> channelsChanged)
    : juce::AudioIODevice (out.isEmpty() ? in : out, "JACK"),
      inputName (in),
      outputName (out),
      shared (std::move (client)),
      onChannelsChanged (std::move (channelsChanged))
{
    // Our inputs take what their outputs give, and the other way round.
    inputPorts = registerPorts (shared->get(), "in_", JackPortIsInput, getInputChannelNames().size());
    outputPorts = registerPorts (shared->get(), "out_", JackPortIsOutput, getOutputChannelNames().size());

    // Sized once so process() never allocates. The flags start false, so every port is inactive
    // until open() finds it connected.
    inputBuffers.resize (inputPorts.size());
    outputBuffers.resize (outputPorts.size());
    inputActive = std::make_unique<std::atomic<bool>[]> (inputPorts.size());
    outputActive = std::make_unique<std::atomic<bool>[]> (outputPorts.size());

    // A member from now on, so that our outputs carry silence while closed
    // instead of whatever their buffers held last.
    shared->join (*this);
}

// Stops and disconnects first, cancels a pending channel check so it cannot run on a deleted
// object, and leaves the shared client before unregistering the ports. With the server gone, the
// JACK calls are skipped.
JackAudioDevice::~JackAudioDevice()
{
    close();
    cancelPendingUpdate();
    shared->leave (*this);

    if (! shared->isGone())
        for (auto* port : inputPorts)
            jack_port_unregister (shared->get(), port);

    if (! shared->isGone())
        for (auto* port : outputPorts)
            jack_port_unregister (shared->get(), port);
}

// Returns the full "client:port" names of clientName's audio ports: its inputs (which our outputs
// feed) or its outputs. A port matches only when the text before its first colon equals the name
// exactly. The list is empty for an empty name or a gone server.
juce::StringArray JackAudioDevice::portsOf (const juce::String& clientName, bool theirInputs) const
{
    juce::StringArray names;

    if (clientName.isEmpty() || shared->isGone())
        return names;

    if (auto** ports = jack_get_ports (shared->get(), nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                       theirInputs ? JackPortIsInput : JackPortIsOutput))
    {
        for (auto** p = ports; *p != nullptr; ++p)
        {
            const auto full = juce::String::fromUTF8 (*p);

            if (full.upToFirstOccurrenceOf (":", false, false) == clientName)
                names.add (full);
        }

        jack_free (ports);
    }

    return names;
}

// Channel names drop the client prefix, so "system:playback_1" becomes "playback_1". Their order
// fixes which channel index is which port.
juce::StringArray JackAudioDevice::getOutputChannelNames()
{
    juce::StringArray names;

    for (auto& full : portsOf (outputName, true))
        names.add (full.fromFirstOccurrenceOf (":", false, false));

    return names;
}

juce::StringArray JackAudioDevice::getInputChannelNames()
{
    juce::StringArray names;

    for (auto& full : portsOf (inputName, false))
        names.add (full.fromFirstOccurrenceOf (":", false, false));

    return names;
}

juce::Array<double> JackAudioDevice::getAvailableSampleRates()
{
    return { getCurrentSampleRate() };
}

juce::Array<int> JackAudioDevice::getAvailableBufferSizes()
{
    return { getCurrentBufferSizeSamples() };
}

int JackAudioDevice::getDefaultBufferSize()
{
    return getCurrentBufferSizeSamples();
}

int JackAudioDevice::getCurrentBufferSizeSamples()
{
    return shared->isGone() ? 0 : (int) jack_get_buffer_size (shared->get());
}

double JackAudioDevice::getCurrentSampleRate()
{
    return shared->isGone() ? 0.0 : (double) jack_get_sample_rate (shared->get());
}

// The requested rate and buffer size are ignored. Source port i is connected to our input i when
// bit i is set, up to the shorter of the two lists. lastError is set only when the server is gone.
juce::String JackAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double, int)
{
    close();
    lastError.clear();

    if (shared->isGone())
        return lastError = "The JACK server has gone away";

    auto* client = shared->get();
    const auto sources = portsOf (inputName, false);
    const auto destinations = portsOf (outputName, true);

    for (int i = 0; i < sources.size() && i < (int) inputPorts.size(); ++i)
        if (inputChannels[i])
            jack_connect (client, sources[i].toRawUTF8(), jack_port_name (inputPorts[(size_t) i]));

    for (int i = 0; i < destinations.size() && i < (int) outputPorts.size(); ++i)
        if (outputChannels[i])
            jack_connect (client, jack_port_name (outputPorts[(size_t) i]), destinations[i].toRawUTF8());

    xrunsAtOpen = shared->getXRunCount();
    opened = true;
    // Active channels are read back from the connections that exist, not taken from the request.
    updateActivePorts();
    return lastError;
}

void JackAudioDevice::close()
{
    stop();

    if (opened && ! shared->isGone())
        disconnectAll();

    opened = false;
}

// Drops every connection on our ports, including ones made from elsewhere in the graph, and clears
// the flags so process() writes silence to every output.
void JackAudioDevice::disconnectAll()
{
    for (auto* port : inputPorts)
        jack_port_disconnect (shared->get(), port);

    for (auto* port : outputPorts)
        jack_port_disconnect (shared->get(), port);

    activeInputs.clear();
    activeOutputs.clear();

    for (size_t i = 0; i < inputPorts.size(); ++i)
        inputActive[i].store (false);

    for (size_t i = 0; i < outputPorts.size(); ++i)
        outputActive[i].store (false);
}

void JackAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened || newCallback == callback.load())
        return;

    // The callback is prepared before handOver publishes it, so process() never calls one that has
    // not heard audioDeviceAboutToStart. start(nullptr) while a callback runs stops it.
    if (newCallback != nullptr)
        newCallback->audioDeviceAboutToStart (this);

    handOver (newCallback);
}

void JackAudioDevice::stop()
{
    if (callback.load() != nullptr)
        handOver (nullptr);
}

void JackAudioDevice::handOver (juce::AudioIODeviceCallback* newCallback)
{
    auto* old = callback.exchange (newCallback);

    // A pass that loaded the old callback before the exchange may still be
    // in it; its owner may delete it as soon as it hears it stopped.
    for (int i = 0; i < 2000 && inCallback.load() != 0 && ! shared->isGone(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // The wait ends when process() is out of its pass, when the server is gone, or after about
    // 2000 sleeps of 1 ms. Only then is the old callback told it stopped.
    if (old != nullptr)
        old->audioDeviceStopped();
}

// Runs after open() and, through the async update, after each connection change. Connecting a
// third input port sets bit 2: the running callback is stopped, the flags are rewritten while none
// runs, and the same callback is restarted to see three inputs. Unchanged sets return with no
// restart.
void JackAudioDevice::updateActivePorts()
{
    if (! opened || shared->isGone())
        return;

    juce::BigInteger inputs, outputs;

    for (size_t i = 0; i < inputPorts.size(); ++i)
        if (jack_port_connected (inputPorts[i]) > 0)
            inputs.setBit ((int) i);

    for (size_t i = 0; i < outputPorts.size(); ++i)
        if (jack_port_connected (outputPorts[i]) > 0)
            outputs.setBit ((int) i);

    if (inputs == activeInputs && outputs == activeOutputs)
        return;

    // The callback hears of the new channel counts through a restart, as it
    // would from any device.
    auto* running = callback.load();
    stop();

    activeInputs = inputs;
    activeOutputs = outputs;

    for (size_t i = 0; i < inputPorts.size(); ++i)
        inputActive[i].store (inputs[(int) i]);

    for (size_t i = 0; i < outputPorts.size(); ++i)
        outputActive[i].store (outputs[(int) i]);

    if (running != nullptr)
        start (running);

    if (onChannelsChanged != nullptr)
        onChannelsChanged();
}

int JackAudioDevice::getOutputLatencyInSamples()
{
    return shared->isGone() ? 0 : latencyOf (outputPorts, JackPlaybackLatency);
}

int JackAudioDevice::getInputLatencyInSamples()
{
    return shared->isGone() ? 0 : latencyOf (inputPorts, JackCaptureLatency);
}

int JackAudioDevice::getXRunCount() const noexcept
{
    return shared->getXRunCount() - xrunsAtOpen;
}

// Active ports are packed to the front: with inputs 0 and 2 active, inputBuffers holds port 0 then
// port 2, and numInputs is 2. Inactive outputs are zeroed every period, so they carry silence.
void JackAudioDevice::process (jack_nframes_t frames) noexcept
{
    int numInputs = 0, numOutputs = 0;

    for (size_t i = 0; i < inputPorts.size(); ++i)
        if (inputActive[i].load (std::memory_order_relaxed))
            inputBuffers[(size_t) numInputs++] = static_cast<const float*> (jack_port_get_buffer (inputPorts[i], frames));

    for (size_t i = 0; i < outputPorts.size(); ++i)
    {
        auto* buffer = static_cast<float*> (jack_port_get_buffer (outputPorts[i], frames));

        if (outputActive[i].load (std::memory_order_relaxed))
            outputBuffers[(size_t) numOutputs++] = buffer;
        else
            std::fill (buffer, buffer + frames, 0.0f);
    }

    // Raised before the callback is loaded, which handOver's wait relies on: any pass that may
    // have read the old callback is still flagged.
    inCallback.store (1);

    if (auto* cb = callback.load(); cb != nullptr && numInputs + numOutputs > 0)
    {
        cb->audioDeviceIOCallbackWithContext (inputBuffers.data(), numInputs, outputBuffers.data(), numOutputs,
                                              (int) frames, {});
    }
    else
    {
        for (int i = 0; i < numOutputs; ++i)
            std::fill (outputBuffers[(size_t) i], outputBuffers[(size_t) i] + frames, 0.0f);
    }

    inCallback.store (0);
}

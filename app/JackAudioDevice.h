#pragma once

#include "JackClient.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** Audio through a JACK server, on Ostra's one JACK client ("Ostra"), which
    the MIDI ports share: the server wakes one client of ours a period, not
    two. It behaves as JUCE's own JACK device does (ports "in_N" and "out_N",
    one for each port of the chosen clients, the chosen channels connected at
    opening, channels active while connected), with two differences:

    - the process thread takes no lock: the callback is handed over through
      an atomic and stop() waits until the process thread is out of it;
    - closing disconnects the ports rather than deactivating the client,
      which the MIDI ports go on using.

    When the server goes away the device reports itself closed, so that the
    session's recovery can open it again on the returned server.

    Threads: [message thread] for everything but process(), which runs on the
    JACK process thread and allocates nothing, locks nothing and makes no
    system call.
*/
class JackAudioDevice final : public juce::AudioIODevice,
                              public JackClient::Member,
                              private juce::AsyncUpdater
{
public:
    /** Registers the ports on `client`; inputName / outputName are the JACK
        clients whose ports feed us / we feed (either may be empty). */
    JackAudioDevice (const juce::String& inputName, const juce::String& outputName,
                     std::shared_ptr<JackClient> client, std::function<void()> onChannelsChanged);
    ~JackAudioDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened && ! shared->isGone(); }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override;

    /** The JACK client whose ports we take from / feed. */
    const juce::String inputName, outputName;

    /** [JACK process thread] One period: the chosen channels to and from the callback. */
    void process (jack_nframes_t frames) noexcept override;

private:
    void connectionsChanged() override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { updateActivePorts(); }

    juce::StringArray portsOf (const juce::String& clientName, bool theirInputs) const;
    void handOver (juce::AudioIODeviceCallback* newCallback);
    void updateActivePorts();
    void disconnectAll();

    std::shared_ptr<JackClient> shared;
    std::function<void()> onChannelsChanged;
    std::vector<jack_port_t*> inputPorts, outputPorts;
    juce::BigInteger activeInputs, activeOutputs;
    juce::String lastError;
    bool opened = false;
    int xrunsAtOpen = 0;

    // The process thread's: sized once, for every port.
    std::vector<const float*> inputBuffers;
    std::vector<float*> outputBuffers;

    // Which ports are active, written on the message thread while stopped.
    std::unique_ptr<std::atomic<bool>[]> inputActive, outputActive;

    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<int> inCallback { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackAudioDevice)
};

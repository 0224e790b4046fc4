#pragma once

#include "JackClient.h"
#include "JackMidiQueue.h"
#include "MidiDeviceBackend.h"

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** MIDI through a JACK server (or PipeWire's JACK): the devices are the MIDI
    ports of the JACK graph, identified by their full port names, which stay
    the same across restarts. Opening one registers a port of Ostra's JACK
    client ("Ostra", shared with a JACK audio device) and connects it to that
    port.

    Sending: sendMessageNow stamps the message with the current JACK frame time
    and queues it lock-free; the next process callback writes it at the same
    offset within its period, so messages keep their spacing exactly and reach
    the graph one period late. Receiving: the process callback queues incoming
    messages and a reader thread ("JACK MIDI input") hands them to the callback
    within about a millisecond.

    When the server goes away the lists empty (so the manager closes and
    remembers its devices) and a timer tries every half second to join the
    server again under the same client name; once back, the lists fill and
    the manager reopens what it lost. A client the server dropped is kept:
    the clock thread may still be reading its frame time.

    Threads: as MidiDeviceBackend. The process callback allocates nothing,
    takes no lock and makes no system call.
*/
class JackMidiDevices final : public MidiDeviceBackend,
                              private JackClient::Member,
                              private juce::AsyncUpdater,
                              private juce::Timer,
                              private juce::Thread
{
public:
    static constexpr int maxPorts = 8;

    /** Null when no JACK server runs (the server is never started for us). */
    static std::unique_ptr<JackMidiDevices> connect (const juce::String& clientName = "Ostra");

    ~JackMidiDevices() override;

    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;

    juce::String getClientName() const;

    /** False from the moment the server went away until it is joined again. [any thread] */
    bool isConnected() const noexcept { return ! disconnected.load(); }

    /** How often the server was joined again. [message thread] */
    int getNumReconnections() const noexcept { return reconnections; }

    struct InputSlot;
    struct OutputSlot;

private:
    JackMidiDevices (std::shared_ptr<JackClient> client, const juce::String& clientName);

    void process (jack_nframes_t frames) noexcept override;
    void serverGone() override;
    void portsChanged() override;
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void run() override;

    bool reconnect(); // [message thread]

    juce::Array<juce::MidiDeviceInfo> listPorts (unsigned long flags) const;

    // Waits until the process callback cannot be using a slot that was just emptied.
    void waitForProcessCycles();

    friend class JackInput;
    friend class JackOutput;
    void release (InputSlot*);
    void release (OutputSlot*);

    const juce::String requestedName;
    std::shared_ptr<JackClient> shared;                      // [message thread]
    std::atomic<jack_client_t*> client;                      // shared's, for the threads that stamp messages
    std::vector<std::shared_ptr<JackClient>> droppedClients; // [message thread] kept
    double goneSince = 0.0;                                  // [message thread]
    int reconnections = 0;                                   // [message thread]
    std::atomic<bool> disconnected { false };

    std::array<std::atomic<InputSlot*>, maxPorts> inputs {};
    std::array<std::atomic<OutputSlot*>, maxPorts> outputs {};
    std::mutex readerLock; // between the reader thread and closing an input; never on the process thread
};

#pragma once

#include <juce_core/juce_core.h>

#include <jack/jack.h>

#include <atomic>
#include <vector>

/** A real JACK server with the dummy backend (no sound card needed), under a
    name of its own so tests never meet a user's server. JUCE and our test
    client find it through JACK_DEFAULT_SERVER, set for the life of the object. */
class JackServer final
{
public:
    explicit JackServer (int sampleRate = 48000, int periodFrames = 512);
    ~JackServer();

    bool isRunning() const noexcept { return running; }
    juce::String getName() const { return name; }

    /** Ends the server as a user's restart would (SIGTERM), keeping its name. */
    void stop();

    /** Starts it again under the same name and settings; true when clients can connect. */
    bool restart();

private:
    void start (int sampleRate, int periodFrames);

    juce::String name;
    int rate = 48000, period = 512;
    int pid = -1; // jackd, ended with SIGTERM so it removes its shared memory
    bool running = false;
};

/** A JACK client of the test's own: plays a prepared signal into Ostra's inputs
    and records Ostra's outputs, sample-exact, on JACK's process thread. */
class TestJackClient final
{
public:
    TestJackClient();
    ~TestJackClient();

    bool isOpen() const noexcept { return client != nullptr; }

    /** Loops `signal` (one vector per channel) into the given ports. */
    void play (std::vector<std::vector<float>> signal);

    /** Connects our channel c's output to `destination` (e.g. "Ostra:in_1"). */
    bool connectOutput (int channel, const juce::String& destination);

    /** Connects `source` (e.g. "Ostra:out_1") to our recording channel c. */
    bool connectInput (int channel, const juce::String& source);

    /** Starts recording up to `frames` frames per channel, discarding earlier audio. */
    void record (int frames);

    /** What has been recorded so far (call after waiting). */
    std::vector<std::vector<float>> recorded() const;
    int recordedFrames() const noexcept { return recordPosition.load(); }

    int sampleRate() const;

private:
    static int process (jack_nframes_t frames, void* self);

    jack_client_t* client = nullptr;
    jack_port_t* outputs[2] {};
    jack_port_t* inputs[2] {};
    std::vector<std::vector<float>> playSignal;
    std::atomic<bool> playing { false };
    size_t playPosition = 0;
    std::vector<std::vector<float>> recording;
    std::atomic<int> recordLimit { 0 };
    std::atomic<int> recordPosition { 0 };
};

/** True when Ostra's ports "Ostra:<port>" exist on the server. */
bool jackPortExists (const juce::String& fullName);

/** The clients with ports on the server, each once, sorted (the probe's own excluded). */
juce::StringArray jackClientsWithPorts();

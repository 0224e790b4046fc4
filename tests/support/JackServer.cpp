#include "JackServer.h"

#include <cstdlib>
#include <thread>

namespace
{
    jack_client_t* openClient (const char* clientName)
    {
        jack_status_t status {};
        return jack_client_open (clientName, JackNoStartServer, &status);
    }
}

JackServer::JackServer (int sampleRate, int periodFrames)
    : name ("ostra-test-" + juce::String (juce::Time::currentTimeMillis()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 20)))
{
    setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

    const juce::StringArray command { "jackd", "--no-realtime", "-n", name, "-d", "dummy",
                                      "-r", juce::String (sampleRate), "-p", juce::String (periodFrames),
                                      "-C", "2", "-P", "2" };

    if (! process.start (command, 0))
        return;

    // Ready when a client can connect.
    for (int attempt = 0; attempt < 100 && ! running; ++attempt)
    {
        if (auto* probe = openClient ("ostra-probe"))
        {
            jack_client_close (probe);
            running = true;
        }
        else
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    }
}

JackServer::~JackServer()
{
    process.kill();
    process.waitForProcessToFinish (5000);
    unsetenv ("JACK_DEFAULT_SERVER");
}

TestJackClient::TestJackClient()
{
    client = openClient ("ostra-test");

    if (client == nullptr)
        return;

    for (int c = 0; c < 2; ++c)
    {
        outputs[c] = jack_port_register (client, ("play_" + juce::String (c + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        inputs[c] = jack_port_register (client, ("rec_" + juce::String (c + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    jack_set_process_callback (client, process, this);
    jack_activate (client);
}

TestJackClient::~TestJackClient()
{
    if (client != nullptr)
    {
        jack_deactivate (client);
        jack_client_close (client);
    }
}

int TestJackClient::sampleRate() const
{
    return client != nullptr ? (int) jack_get_sample_rate (client) : 0;
}

void TestJackClient::play (std::vector<std::vector<float>> signal)
{
    playing = false;
    jack_deactivate (client);
    playSignal = std::move (signal);
    playPosition = 0;
    playing = ! playSignal.empty() && ! playSignal[0].empty();
    jack_activate (client);
}

bool TestJackClient::connectOutput (int channel, const juce::String& destination)
{
    return jack_connect (client, jack_port_name (outputs[channel]), destination.toRawUTF8()) == 0;
}

bool TestJackClient::connectInput (int channel, const juce::String& source)
{
    return jack_connect (client, source.toRawUTF8(), jack_port_name (inputs[channel])) == 0;
}

void TestJackClient::record (int frames)
{
    recordLimit = 0;
    jack_deactivate (client);
    recording.assign (2, std::vector<float> ((size_t) frames, 0.0f));
    recordPosition = 0;
    recordLimit = frames;
    jack_activate (client);
}

std::vector<std::vector<float>> TestJackClient::recorded() const
{
    auto copy = recording;

    for (auto& channel : copy)
        channel.resize ((size_t) recordPosition.load());

    return copy;
}

int TestJackClient::process (jack_nframes_t frames, void* arg)
{
    auto& self = *static_cast<TestJackClient*> (arg);

    for (int c = 0; c < 2; ++c)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (self.outputs[c], frames));

        const auto* source = self.playSignal.size() > (size_t) c ? &self.playSignal[(size_t) c] : nullptr;

        for (jack_nframes_t i = 0; i < frames; ++i)
            out[i] = (self.playing && source != nullptr && ! source->empty())
                       ? (*source)[(self.playPosition + i) % source->size()] : 0.0f;
    }

    if (self.playing)
        self.playPosition += frames;

    const auto limit = self.recordLimit.load();
    auto position = self.recordPosition.load();

    for (jack_nframes_t i = 0; i < frames && position < limit; ++i, ++position)
        for (int c = 0; c < 2; ++c)
            self.recording[(size_t) c][(size_t) position] = static_cast<float*> (jack_port_get_buffer (self.inputs[c], frames))[i];

    self.recordPosition = position;
    return 0;
}

bool jackPortExists (const juce::String& fullName)
{
    auto* probe = openClient ("ostra-port-probe");

    if (probe == nullptr)
        return false;

    const auto found = jack_port_by_name (probe, fullName.toRawUTF8()) != nullptr;
    jack_client_close (probe);
    return found;
}

/*
 * Runs a private jackd with the dummy backend, plus a test client that plays and records through
 * it. JackServer takes the first of a few fixed names that no server answers under, spawns jackd
 * and polls until a client can connect; stop sends SIGTERM and then SIGKILL. TestJackClient shares
 * its play and record buffers with JACK's process thread: play and record first clear an atomic
 * flag, wait a cycle, then swap the buffers. The free functions each open a short-lived probe
 * client per query.
 */
#include "JackServer.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
    // JackNoStartServer makes the open return null instead of launching a server. The status is
    // discarded, so null is the only sign of failure.
    jack_client_t* openClient (const char* clientName)
    {
        jack_status_t status {};
        return jack_client_open (clientName, JackNoStartServer, &status);
    }
}

JackServer::JackServer (int sampleRate, int periodFrames) : rate (sampleRate), period (periodFrames)
{
    // These variables are set for the whole process before any client opens; JACK_NO_START_SERVER
    // matches the JackNoStartServer flag.
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);

    // JACK keeps a table of at most eight server names in shared memory and
    // reclaims a dead server's entry only for a server of the same name, so
    // tests draw from a few fixed names rather than inventing new ones.
    for (int slot = 0; slot < 6 && ! running; ++slot)
    {
        name = "ostra-test-" + juce::String (slot);
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);

        // A client that connects means a server already runs under this name, so the next slot is
        // tried.
        if (auto* busy = openClient ("ostra-probe"))
        {
            jack_client_close (busy); // another test's server
            continue;
        }

        // start sets running only once a client can connect, which ends the loop. If all six slots
        // fail, running stays false.
        start (sampleRate, periodFrames);
    }
}

void JackServer::start (int sampleRate, int periodFrames)
{
    // Dummy driver at the given rate and period, with two capture and two playback channels.
    const juce::StringArray command { "jackd", "--no-realtime", "-n", name, "-d", "dummy",
                                      "-r", juce::String (sampleRate), "-p", juce::String (periodFrames),
                                      "-C", "2", "-P", "2" };

    // args owns the strings, and argv points into them. args is filled completely first so its
    // storage does not move while argv holds pointers into it.
    std::vector<std::string> args;
    std::vector<char*> argv;

    for (const auto& a : command)
        args.push_back (a.toStdString());

    for (auto& a : args)
        argv.push_back (a.data());

    argv.push_back (nullptr);

    // Its chatter would bury the test output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t child = -1;
    // Searches PATH and passes this process's environment, including the variables set above.
    const auto spawned = posix_spawnp (&child, "jackd", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);

    if (! spawned)
        return;

    // Ready when a client can connect; gone when another test took the name first.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (auto* probe = openClient ("ostra-probe"))
        {
            jack_client_close (probe);
            pid = child;
            running = true;
            return;
        }

        // The child already exited, and waitpid reaped it, so no zombie is left. running stays
        // false.
        if (waitpid (child, nullptr, WNOHANG) == child)
            return;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    ::kill (child, SIGKILL);
    // Neither ready nor exited after 100 tries of 50 ms (about 5 s), so it is killed and reaped.
    waitpid (child, nullptr, 0);
}

JackServer::~JackServer()
{
    stop();
    unsetenv ("JACK_DEFAULT_SERVER");
}

bool JackServer::restart()
{
    stop();
    // JACK_DEFAULT_SERVER is process-wide, and another JackServer's constructor or destructor may
    // have changed or unset it since, so it is set again.
    setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
    start (rate, period);
    return running;
}

void JackServer::stop()
{
    running = false;

    if (pid > 0)
    {
        ::kill (pid, SIGTERM);

        // Waits up to 100 × 50 ms for a clean exit before falling back to SIGKILL and a blocking
        // wait.
        for (int i = 0; i < 100; ++i)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                break;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            pid = -1;
        }
    }
}

TestJackClient::TestJackClient()
{
    // Connects to the server named by JACK_DEFAULT_SERVER, so a JackServer must exist first. On
    // failure the ports are never registered and isOpen is false.
    client = openClient ("ostra-test");

    if (client == nullptr)
        return;

    for (int c = 0; c < 2; ++c)
    {
        outputs[c] = jack_port_register (client, ("play_" + juce::String (c + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        inputs[c] = jack_port_register (client, ("rec_" + juce::String (c + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    // The callback is set before activation. From then on, process runs on JACK's thread alongside
    // the test's thread.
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

// Deactivating would drop every connection, so state changes wait for the
// process callback to see the flag first.
static void letOneCycleRun()
{
    // At the defaults, 512 frames at 48000 Hz is about 10.7 ms per period, so 60 ms covers several
    // cycles.
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
}

void TestJackClient::play (std::vector<std::vector<float>> signal)
{
    // Clearing the flag first stops the callback from reading playSignal before it is replaced.
    // playPosition is a plain size_t and is written here only while playback is off.
    playing = false;
    letOneCycleRun();
    playSignal = std::move (signal);
    playPosition = 0;
    // An empty signal, or an empty first channel, leaves playback off and the outputs silent.
    playing = ! playSignal.empty() && ! playSignal[0].empty();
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
    // A limit of 0 stops the callback from writing before the vectors are reallocated. The new
    // limit is published last.
    recordLimit = 0;
    letOneCycleRun();
    recording.assign (2, std::vector<float> ((size_t) frames, 0.0f));
    recordPosition = 0;
    recordLimit = frames;
}

std::vector<std::vector<float>> TestJackClient::recorded() const
{
    // The copy is trimmed to recordPosition, so the zero-filled tail that has not been recorded
    // yet is left out.
    auto copy = recording;

    for (auto& channel : copy)
        channel.resize ((size_t) recordPosition.load());

    return copy;
}

int TestJackClient::process (jack_nframes_t frames, void* arg)
{
    auto& self = *static_cast<TestJackClient*> (arg);
    // The flag is read once, so both channels and the position update agree within one cycle.
    const auto isPlaying = self.playing.load();

    for (int c = 0; c < 2; ++c)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (self.outputs[c], frames));

        const auto* source = isPlaying && self.playSignal.size() > (size_t) c ? &self.playSignal[(size_t) c] : nullptr;

        // The signal loops by modulo; a 1000-sample signal at position 1500 reads from index 500.
        // Each channel wraps by its own length, and a channel with no vector plays silence.
        for (jack_nframes_t i = 0; i < frames; ++i)
            out[i] = (source != nullptr && ! source->empty())
                         ? (*source)[(self.playPosition + i) % source->size()]
                         : 0.0f;
    }

    if (isPlaying)
        self.playPosition += frames;

    const auto limit = self.recordLimit.load();
    auto position = self.recordPosition.load();

    // Stops as soon as the limit is reached, even mid-cycle. For example, a limit of 1000 with
    // 512-frame periods fills 512 frames, then 488.
    for (jack_nframes_t i = 0; i < frames && position < limit; ++i, ++position)
        for (int c = 0; c < 2; ++c)
            self.recording[(size_t) c][(size_t) position] = static_cast<float*> (jack_port_get_buffer (self.inputs[c], frames))[i];

    // The position is published after the samples are written, so recorded() never trims to frames
    // that are not there yet.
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

juce::StringArray jackClientsWithPorts()
{
    juce::StringArray clients;
    auto* probe = openClient ("ostra-port-probe");

    if (probe == nullptr)
        return clients;

    // A null pattern and zero flags list every port as "client:port". The part before the first
    // colon is the client. The probe has no ports, so it never appears.
    if (auto** ports = jack_get_ports (probe, nullptr, nullptr, 0))
    {
        for (auto** p = ports; *p != nullptr; ++p)
            clients.addIfNotAlreadyThere (juce::String::fromUTF8 (*p).upToFirstOccurrenceOf (":", false, false));

        jack_free (ports);
    }

    jack_client_close (probe);
    // The sort is case-sensitive.
    clients.sort (false);
    return clients;
}

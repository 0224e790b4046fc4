#pragma once

#include <jack/jack.h>

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

/** Ostra's one client of a JACK server, shared by everything that has ports
    there (the audio device and the MIDI ports), so that the server runs one
    process callback of ours per period instead of one per part: each client
    is one more thread to wake on time, and a late one is an xrun.

    Each part joins as a Member; the client's process callback runs the
    members in the order they joined. The client is active from the moment it
    is opened, so members add and remove ports while it runs.

    When the server goes away, every member hears it and the client is marked
    gone; the next obtain() opens a fresh one. A client the server dropped is
    never closed: libjack crashes when one is closed after another client of
    the process joined a new server.

    Threads: obtain(), join() and leave() on the message thread (leave() waits
    for the process thread to be done with the member). The process callback
    allocates nothing, takes no lock and makes no system call.
*/
class JackClient final
{
public:
    /** A part with ports on the client. */
    struct Member
    {
        virtual ~Member() = default;

        /** [JACK process thread] One period of `frames`. */
        virtual void process (jack_nframes_t frames) noexcept = 0;

        /** [JACK notification thread] The server went away. */
        virtual void serverGone() {}

        /** [JACK notification thread] A port of the graph came or went. */
        virtual void portsChanged() {}

        /** [JACK notification thread] Two ports of the graph were connected or disconnected. */
        virtual void connectionsChanged() {}
    };

    static constexpr int maxMembers = 4;

    /** The process's client under `name`, opened now if there is none or the
        one there lost its server; null when no server runs (none is ever
        started for us). Everybody asking while a client lives gets that one,
        whatever name they ask for. */
    static std::shared_ptr<JackClient> obtain (const juce::String& name = "Ostra");

    ~JackClient();

    jack_client_t* get() const noexcept { return client; }
    juce::String getName() const;

    /** [any thread] True once the server has gone away. */
    bool isGone() const noexcept { return gone.load(); }

    /** [any thread] Xruns the server reported to this client. */
    int getXRunCount() const noexcept { return xruns.load (std::memory_order_relaxed); }

    /** Runs the member in every period from now on; false when all places are taken. */
    bool join (Member& member);

    /** Stops running the member; when this returns, the process thread is not in it. */
    void leave (Member& member);

    /** Waits until two periods have started since the call (or the server is gone),
        so that anything the process thread saw before the call has been finished. */
    void waitForProcessCycles() const;

    explicit JackClient (jack_client_t* openedClient);

private:
    static int processCallback (jack_nframes_t frames, void* self) noexcept;
    static int xrunCallback (void* self) noexcept;
    static void portRegistrationCallback (jack_port_id_t, int, void* self);
    static void portConnectCallback (jack_port_id_t, jack_port_id_t, int, void* self);
    static void shutdownCallback (void* self);

    jack_client_t* const client;
    std::array<std::atomic<Member*>, maxMembers> members {};
    std::atomic<int> busy { 0 }; // the process thread is running the members
    std::atomic<bool> gone { false };
    std::atomic<int> xruns { 0 };
    std::atomic<std::uint32_t> cycles { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackClient)
};
